// The words a service gave when it refused a request, for the window's failure messages: the
// codes alone tell a person nothing of a radio switched off or another program on the adapter.
#pragma once

#include <string>

class RefusalReasons {
public:
    virtual ~RefusalReasons() = default;
    // The reason of the last request the service refused, and forgets it; empty when none was
    // refused since the last call or the service gave no words.
    virtual std::u16string TakeLastRefusal() = 0;
};
