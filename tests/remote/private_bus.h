// A private system bus for one test: a dbus-daemon of its own in a temporary directory, named
// by DBUS_SYSTEM_BUS_ADDRESS for this process and the processes it starts, stopped (and the
// variable put back) when the fixture goes. Optionally a python3-dbusmock object on it that
// stands in for a service, driven through its Mock interface.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/common/child_process.h"

namespace qm::testing {

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/qmbus-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempFolder() {
        if (!path_.empty()) {
            lnx::RunTool({"/bin/rm", "-rf", path_});
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

class PrivateSystemBus {
public:
    // `policy`: <policy> elements for the bus configuration; by default everything is allowed.
    explicit PrivateSystemBus(const std::string& policy = kAllowAll) {
        const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        hadPrevious_ = previous != nullptr;
        previous_ = previous != nullptr ? previous : "";
        const std::string socket = folder_.Path() + "/system_bus_socket";
        const std::string config = folder_.Path() + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                 "Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/"
                                 "busconfig.dtd\">\n<busconfig>\n  <type>system</type>\n"
                                 "  <listen>unix:path="
                              << socket << "</listen>\n  <auth>EXTERNAL</auth>\n"
                              << policy << "</busconfig>\n";
        address_ = "unix:path=" + socket;
        const std::string tool = lnx::FindSystemTool("dbus-daemon");
        if (tool.empty() ||
            daemon_.Start({tool, "--config-file=" + config, "--nofork", "--nopidfile"},
                          folder_.Path() + "/bus.log") != 0) {
            return;
        }
        // The socket file exists from bind() on, but connections are taken only after listen():
        // the bus is ready once a connection gets through.
        for (int i = 0; i < 6000 && !Accepts(socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ready_ = Accepts(socket);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateSystemBus() {
        daemon_.Stop();
        if (hadPrevious_) {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_.c_str(), 1);
        } else {
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Address() const { return address_; }
    const std::string& Folder() const { return folder_.Path(); }

    static bool Accepts(const std::string& socketPath) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        const bool accepted =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return accepted;
    }

    static constexpr const char* kAllowAll =
        "  <policy context=\"default\">\n"
        "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
        "    <allow send_type=\"method_call\"/>\n    <allow send_destination=\"*\"/>\n"
        "    <allow receive_sender=\"*\"/>\n  </policy>\n";

private:
    TempFolder folder_;
    lnx::ChildProcess daemon_;
    std::string address_;
    std::string previous_;
    bool hadPrevious_ = false;
    bool ready_ = false;
};

// A blocking connection of the test's own to the private bus.
class TestBus {
public:
    TestBus() {
        if (sd_bus_open_system(&bus_) < 0) {
            bus_ = nullptr;
        }
    }
    ~TestBus() { sd_bus_flush_close_unref(bus_); }
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;
    sd_bus* Get() const { return bus_; }

    bool NameHasOwner(const std::string& name) {
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               name.c_str()) >= 0) {
            sd_bus_message_read(reply, "b", &has);
        }
        sd_bus_message_unref(reply);
        return has != 0;
    }
    // Waits up to `limit` for `name` to be owned (or, with `owned` false, to be free). A busy
    // machine may take seconds to start a Python stand-in.
    bool WaitForName(const std::string& name, bool owned = true,
                     std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (NameHasOwner(name) != owned) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    sd_bus* bus_ = nullptr;
};

// python3-dbusmock standing in for a service: one object with one main interface, methods
// and properties added at run time, signals emitted on request.
class MockService {
public:
    MockService(const std::string& logFolder, const std::string& name, const std::string& path,
                const std::string& interface)
        : MockService(logFolder, name, path,
                      {"-m", "dbusmock", "--system", name, path, interface}) {}

    // The Quillmoor service's stand-in: `templatePath` is quillmoor_stand_in.py beside this
    // file (the tests that use it get its path from the build).
    // `parameters`: the template's parameters as JSON ("{\"connections\": 50}"), if any.
    static std::unique_ptr<MockService> StandIn(const std::string& logFolder,
                                                const std::string& templatePath,
                                                const std::string& parameters = {}) {
        std::vector<std::string> arguments = {"-m", "dbusmock", "--system", "--template",
                                              templatePath};
        if (!parameters.empty()) {
            arguments.insert(arguments.end(), {"-p", parameters});
        }
        return std::unique_ptr<MockService>(new MockService(
            logFolder, "org.quillmoor.Quillmoor2", "/org/quillmoor/Quillmoor2", arguments));
    }

    // One of python3-dbusmock's own templates ("networkmanager"), owning `name` with its main
    // object at `path`.
    static std::unique_ptr<MockService> Template(const std::string& logFolder,
                                                 const std::string& name, const std::string& path,
                                                 const std::string& templateName) {
        return std::unique_ptr<MockService>(new MockService(
            logFolder, name, path, {"-m", "dbusmock", "--system", "--template", templateName}));
    }

    ~MockService() { Stop(); }

    // Calls a method of the stand-in's test hooks (or any other) on its object.
    template <typename... Args>
    bool CallHook(const char* interface, const char* member, const char* signature, Args... args) {
        return sd_bus_call_method(bus_.Get(), name_.c_str(), path_.c_str(), interface, member,
                                  nullptr, nullptr, signature, args...) >= 0;
    }
    MockService(const MockService&) = delete;
    MockService& operator=(const MockService&) = delete;

    bool Ready() const { return ready_; }
    void Stop() {
        process_.Stop();
        bus_.WaitForName(name_, false);
    }

    // Org.freedesktop.DBus.Mock.AddMethod: `code` is Python run with `args` set; it may set
    // `ret` or raise dbus.exceptions.DBusException(..., name=...).
    bool AddMethod(const std::string& interface, const std::string& member,
                   const std::string& inSignature, const std::string& outSignature,
                   const std::string& code) {
        return sd_bus_call_method(bus_.Get(), name_.c_str(), path_.c_str(),
                                  "org.freedesktop.DBus.Mock", "AddMethod", nullptr, nullptr,
                                  "sssss", interface.c_str(), member.c_str(), inSignature.c_str(),
                                  outSignature.c_str(), code.c_str()) >= 0;
    }
    // Runs Python in the mock's object (self is the mock object).
    bool Emit(const std::string& interface, const std::string& member,
              const std::string& pythonArgs, const std::string& signature) {
        return AddMethod("org.quillmoor.Test", "Fire", "", "",
                         "self.EmitSignal('" + interface + "', '" + member + "', '" + signature +
                             "', [" + pythonArgs + "])") &&
               sd_bus_call_method(bus_.Get(), name_.c_str(), path_.c_str(), "org.quillmoor.Test",
                                  "Fire", nullptr, nullptr, "") >= 0;
    }
    TestBus& Bus() { return bus_; }

private:
    MockService(const std::string& logFolder, const std::string& name, const std::string& path,
                std::vector<std::string> arguments)
        : name_(name), path_(path) {
        arguments.insert(arguments.begin(), "/usr/bin/python3");
        if (process_.Start(arguments, logFolder + "/mock-" + std::to_string(++count_) + ".log",
                           lnx::ChildEnvironment::kInherited) == 0) {
            ready_ = bus_.WaitForName(name);
        }
    }

    static inline int count_ = 0;
    std::string name_;
    std::string path_;
    TestBus bus_;
    lnx::ChildProcess process_;
    bool ready_ = false;
};

}  // namespace qm::testing
