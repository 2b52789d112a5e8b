// Builds without the Linux back end: the program says so and ends, instead of pretending with
// a simulation.
#include "app/back_end.h"

std::unique_ptr<BackEnd> MakeSystemBackEnd(AdPromptFunction /*adPrompt*/, std::string* error) {
    if (error != nullptr) {
        *error =
            "Quillmoor cannot drive this PC's Wi-Fi adapter: the Linux back end is not part of "
            "this build.\nStart it with --simulate to try the window with a simulated adapter "
            "and clients.";
    }
    return nullptr;
}
