// Helpers that let a C++ object serve an sd-bus vtable: each turns a member function into the
// C callback sd-bus calls, with the object as userdata. No exception leaves through sd-bus (a C
// library): one that escapes a handler becomes an error reply, or -ENOMEM when memory ran out.
#pragma once

#include <systemd/sd-bus.h>

#include <cerrno>
#include <new>

namespace qm::sdbus {

// The name of the error a handler answers with when it failed in a way it did not foresee.
inline constexpr const char* kInternalErrorName = "org.quillmoor.Quillmoor2.Error.Failed";

template <typename T, int (T::*Method)(sd_bus_message* call, sd_bus_error* error)>
int MethodThunk(sd_bus_message* call, void* userdata, sd_bus_error* error) noexcept {
    try {
        return (static_cast<T*>(userdata)->*Method)(call, error);
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    } catch (...) {
        return sd_bus_error_set(error, kInternalErrorName, "The service failed unexpectedly.");
    }
}

template <typename T, int (T::*Getter)(sd_bus_message* reply, sd_bus_error* error)>
int PropertyThunk(sd_bus* /*bus*/, const char* /*path*/, const char* /*interface*/,
                  const char* /*property*/, sd_bus_message* reply, void* userdata,
                  sd_bus_error* error) noexcept {
    try {
        return (static_cast<T*>(userdata)->*Getter)(reply, error);
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    } catch (...) {
        return sd_bus_error_set(error, kInternalErrorName, "The service failed unexpectedly.");
    }
}

}  // namespace qm::sdbus
