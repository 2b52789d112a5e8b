// Text to IPv4 address the way inet_addr reads it, written out here so that the client code
// needs no socket header.
#pragma once

#include <string_view>

#include "util/ipv4_address.h"

// Reads "a.b.c.d", "a.b.c", "a.b" or "a"; each part is decimal, octal with a leading 0, or
// hexadecimal with a leading 0x; the last part fills the bytes that remain. The text may end in
// whitespace followed by anything. Anything else, an empty text or a part too large for its
// place gives 255.255.255.255 (INADDR_NONE), which is what inet_addr answers too.
Ipv4Address InetAddr(std::string_view text);
