// quillmoord on a private system bus, as the service tests need it: a bus that denies by
// default and includes our own policy file (so a mistake in it shows), polkit stood in by
// python3-dbusmock's polkitd template, the daemon under test, and callers that are root or
// another user (a forked process that drops to nobody before it connects).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/common/child_process.h"
#include "platform/linux/common/files.h"
#include "platform/linux/common/sd_handles.h"
#include "service/api/bus_names.h"
#include "tests/remote/private_bus.h"

namespace qm::service::testing {

inline constexpr uid_t kNobody = 65534;

// `count` users of this system other than root and nobody (the bus turns away a uid it cannot
// find the groups of).
inline std::vector<uid_t> OtherUsers(std::size_t count) {
    std::vector<uid_t> out;
    for (uid_t uid = 1; uid < kNobody && out.size() < count; ++uid) {
        if (::getpwuid(uid) != nullptr) {
            out.push_back(uid);
        }
    }
    return out;
}

// Debian's system bus defaults (deny sending method calls and owning names), our service's
// policy file, and root's right to own and call the polkit stand-in.
inline std::string ServiceBusPolicy() {
    return "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <deny own=\"*\"/>\n"
           "    <deny send_type=\"method_call\"/>\n"
           "    <allow send_type=\"signal\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
           "    <allow receive_type=\"method_call\"/>\n"
           "    <allow receive_type=\"method_return\"/>\n"
           "    <allow receive_type=\"error\"/>\n"
           "    <allow receive_type=\"signal\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\" "
           "send_interface=\"org.freedesktop.DBus\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\" "
           "send_interface=\"org.freedesktop.DBus.Introspectable\"/>\n"
           "  </policy>\n"
           "  <policy user=\"root\">\n"
           "    <allow own=\"org.freedesktop.PolicyKit1\"/>\n"
           "    <allow send_destination=\"org.freedesktop.PolicyKit1\"/>\n"
           "  </policy>\n"
           "  <include>" QM_SOURCE_DIR "/data/dbus/org.quillmoor.Quillmoor2.conf</include>\n";
}

// A method call's outcome.
struct Reply {
    std::string error;  // the error's name; empty on success
    std::string message;
    sdbus::MessagePtr values;
    bool Ok() const { return error.empty(); }
};

using Append = std::function<int(sd_bus_message*)>;

inline Reply CallOn(sd_bus* bus, const char* destination, const char* path, const char* interface,
                    const char* member, const Append& append = {}, bool interactive = false) {
    Reply reply;
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, destination, path, interface, member) < 0) {
        reply.error = "test.NoMessage";
        return reply;
    }
    sdbus::MessagePtr call(m);
    if (interactive) {
        sd_bus_message_set_allow_interactive_authorization(m, 1);
    }
    if (append && append(m) < 0) {
        reply.error = "test.CannotAppend";
        return reply;
    }
    sdbus::BusError error;
    sd_bus_message* out = nullptr;
    if (sd_bus_call(bus, m, 60'000'000, error.Get(), &out) < 0) {
        reply.error = error.IsSet() ? error.Name() : "test.CallFailed";
        reply.message = error.Message();
        return reply;
    }
    reply.values.reset(out);
    return reply;
}

// A call to the service's object.
inline Reply Call(sd_bus* bus, const char* interface, const char* member,
                  const Append& append = {}) {
    return CallOn(bus, bus::kServiceName, bus::kObjectPath, interface, member, append);
}

inline std::string ReadString(const Reply& r) {
    const char* s = nullptr;
    if (!r.Ok() || sd_bus_message_read(r.values.get(), "s", &s) < 0) {
        return "<" + r.error + ">";
    }
    return s;
}

// A call to the service's object that lets polkit ask for a password, as the service's own
// clients make their changes.
inline Reply CallInteractive(sd_bus* bus, const char* interface, const char* member,
                             const Append& append = {}) {
    return CallOn(bus, bus::kServiceName, bus::kObjectPath, interface, member, append, true);
}

// Sends `count` calls to the service's object without waiting, as one client that floods it.
// Returns how many were sent.
inline int SendMany(sd_bus* bus, const char* interface, const char* member, int count,
                    const Append& append = {}, bool interactive = false) {
    int sent = 0;
    std::uint64_t cookie = 0;
    for (int i = 0; i < count; ++i) {
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(bus, &m, bus::kServiceName, bus::kObjectPath, interface,
                                           member) < 0) {
            break;
        }
        sdbus::MessagePtr call(m);
        sd_bus_message_set_allow_interactive_authorization(m, interactive ? 1 : 0);
        // A kept cookie: sd-bus marks a call whose cookie nobody keeps as wanting no reply.
        if ((append && append(m) < 0) || sd_bus_send(bus, m, &cookie) < 0) {
            break;
        }
        ++sent;
    }
    sd_bus_flush(bus);
    return sent;
}

// The replies to calls sent with SendMany, counted by error name ("ok" for a success) until
// `expected` have come or a minute has passed. The replies are taken straight off the connection.
class ReplyCounter {
public:
    explicit ReplyCounter(sd_bus* bus) : bus_(bus) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_filter(bus, &slot, &OnMessage, this) >= 0) {
            slot_.reset(slot);
        }
    }
    std::map<std::string, int> WaitFor(int expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (total_ < expected && std::chrono::steady_clock::now() < deadline) {
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            if (total_ < expected) {
                sd_bus_wait(bus_, 50'000);
            }
        }
        return counts_;
    }

private:
    static int OnMessage(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* counter = static_cast<ReplyCounter*>(self);
        std::uint8_t type = 0;
        sd_bus_message_get_type(m, &type);
        if (type == SD_BUS_MESSAGE_METHOD_RETURN) {
            ++counter->counts_["ok"];
            ++counter->total_;
        } else if (type == SD_BUS_MESSAGE_METHOD_ERROR) {
            const sd_bus_error* e = sd_bus_message_get_error(m);
            std::string name = e->name;
            if (name == bus::kErrorBusy) {
                name = "busy";
            }
            ++counter->counts_[name];
            ++counter->total_;
        }
        return 0;
    }
    sd_bus* bus_;
    sdbus::SlotPtr slot_;
    std::map<std::string, int> counts_;
    int total_ = 0;
};

// A property of the service's object, as text ("" when it cannot be read).
inline std::string StringProperty(sd_bus* bus, const char* interface, const char* name) {
    char* value = nullptr;
    sdbus::BusError error;
    if (sd_bus_get_property_string(bus, bus::kServiceName, bus::kObjectPath, interface, name,
                                   error.Get(), &value) < 0) {
        return "";
    }
    std::string out = value;
    free(value);
    return out;
}

// A call made by nobody: a forked process that drops to uid and gid 65534 before it connects
// to the bus, runs `body` there and gives back the text `body` returned ("setuid failed" when
// it could not become nobody). Start() returns at once; Finish() waits for the text.
class NobodyCall {
public:
    // `stay`: after giving back its text, the caller keeps its connection until Leave().
    explicit NobodyCall(std::function<std::string(sd_bus*)> body, uid_t uid = kNobody,
                        bool stay = false) {
        int fds[2];
        int hold[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) != 0 || (stay && ::pipe2(hold, O_CLOEXEC) != 0)) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only its own pipe ends stay open: another caller's hold pipe, inherited here,
            // would keep that caller from ever seeing its end.
            const int out = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 1000);
            const int in = hold[0] >= 0 ? ::fcntl(hold[0], F_DUPFD_CLOEXEC, 1000) : -1;
            ::close_range(3, 999, 0);
            ::close_range(static_cast<unsigned>(std::max(out, in)) + 1, ~0u, 0);
            fds[1] = out;
            hold[0] = in;
            std::string text;
            sd_bus* bus = nullptr;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
                ::setresuid(uid, uid, uid) != 0 || ::geteuid() != uid) {
                text = "setuid failed";
            } else if (sd_bus_open_system(&bus) < 0) {
                text = "no bus";
            } else {
                text = body(bus);
            }
            [[maybe_unused]] const ssize_t n = ::write(fds[1], text.data(), text.size());
            ::close(fds[1]);
            char byte = 0;
            while (hold[0] >= 0 && ::read(hold[0], &byte, 1) != 0 && errno == EINTR) {
            }
            sd_bus_flush_close_unref(bus);
            ::_exit(0);
        }
        ::close(fds[1]);
        read_ = fds[0];
        if (hold[0] >= 0) {
            ::close(hold[0]);
            hold_ = hold[1];
        }
    }
    ~NobodyCall() { Leave(); }
    // The text the body gave back (the caller may still be on the bus).
    std::string Text() {
        ReadAll();
        return out_;
    }
    // Ends a staying caller (its connection closes) and waits for it.
    std::string Leave() {
        if (hold_ >= 0) {
            ::close(hold_);
            hold_ = -1;
        }
        return Finish();
    }
    NobodyCall(const NobodyCall&) = delete;
    NobodyCall& operator=(const NobodyCall&) = delete;

    std::string Finish() {
        ReadAll();
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return out_;
    }

private:
    void ReadAll() {
        if (read_ >= 0) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(read_, buffer, sizeof buffer)) != 0;) {
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    break;
                }
                out_.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(read_);
            read_ = -1;
        }
    }

    pid_t pid_ = -1;
    int read_ = -1;
    int hold_ = -1;
    std::string out_;
};

inline std::string AsNobody(std::function<std::string(sd_bus*)> body, uid_t uid = kNobody) {
    return NobodyCall(std::move(body), uid).Finish();
}

// "error-name|message", or "ok".
inline std::string Outcome(const Reply& r) {
    return r.Ok() ? "ok" : r.error + "|" + r.message;
}

// Every signal the service sends, in the order they came, as "Interface.Member detail":
// PropertiesChanged gives the changed names (string values as name=value), ClientJoined and
// ClientUpdated their "mac", "ip" and "name", ClientLeft its arguments.
class SignalRecorder {
public:
    SignalRecorder() {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal(bus_.Get(), &slot, bus::kServiceName, nullptr, nullptr, nullptr,
                                &OnSignal, this) >= 0) {
            slot_.reset(slot);
        }
    }
    bool Ready() const { return slot_ != nullptr; }

    // Waits until a signal starting with `prefix` has come; true when it has.
    bool WaitFor(const std::string& prefix) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            while (sd_bus_process(bus_.Get(), nullptr) > 0) {
            }
            if (Index(prefix) >= 0) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            sd_bus_wait(bus_.Get(), 50'000);
        }
    }
    // Where the first signal starting with `prefix` is in Seen(); -1 when none came.
    long Index(const std::string& prefix) const {
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            if (seen_[i].rfind(prefix, 0) == 0) {
                return static_cast<long>(i);
            }
        }
        return -1;
    }
    const std::vector<std::string>& Seen() const { return seen_; }

private:
    static int OnSignal(sd_bus_message* m, void* self, sd_bus_error*) {
        std::string line = std::string(sd_bus_message_get_member(m));
        const std::string member = line;
        if (member == "PropertiesChanged") {
            const char* interface = nullptr;
            sd_bus_message_read(m, "s", &interface);
            line = std::string(interface) + "." + member;
            sd_bus_message_enter_container(m, 'a', "{sv}");
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* name = nullptr;
                sd_bus_message_read(m, "s", &name);
                line += std::string(" ") + name;
                const char* text = nullptr;
                if (sd_bus_message_peek_type(m, nullptr, &text) >= 0 && text != nullptr &&
                    std::string(text) == "s" && sd_bus_message_read(m, "v", "s", &text) >= 0) {
                    line += std::string("=") + text;
                } else {
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
        } else {
            line = std::string(sd_bus_message_get_interface(m)) + "." + member;
            if (member == "ClientLeft") {
                const char* mac = nullptr;
                const char* reason = nullptr;
                sd_bus_message_read(m, "ss", &mac, &reason);
                line += std::string(" ") + mac + " " + reason;
            } else if (member == "ClientJoined" || member == "ClientUpdated") {
                sd_bus_message_enter_container(m, 'a', "{sv}");
                while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                    const char* key = nullptr;
                    sd_bus_message_read(m, "s", &key);
                    const std::string k = key;
                    const char* text = nullptr;
                    if ((k == "mac" || k == "ip" || k == "name") &&
                        sd_bus_message_read(m, "v", "s", &text) >= 0) {
                        line += " " + k + "=" + text;
                    } else {
                        sd_bus_message_skip(m, "v");
                    }
                    sd_bus_message_exit_container(m);
                }
            }
        }
        static_cast<SignalRecorder*>(self)->seen_.push_back(line);
        return 0;
    }

    qm::testing::TestBus bus_;
    sdbus::SlotPtr slot_;
    std::vector<std::string> seen_;
};

// One question polkit was asked.
struct PolkitQuestion {
    std::string subjectKind;
    std::string subjectName;
    std::string action;
    std::uint32_t flags = 0;
    std::string cancellationId;
};

class ServiceLab {
public:
    ServiceLab() : bus_(ServiceBusPolicy()) {}
    ~ServiceLab() {
        StopDaemon();
        polkit_.Stop();
    }

    // The bus, reachable by nobody too.
    bool Ready() {
        return bus_.Ready() && ::chmod(bus_.Folder().c_str(), 0755) == 0 && root_.Get() != nullptr;
    }
    sd_bus* Root() { return root_.Get(); }
    qm::testing::TestBus& RootBus() { return root_; }
    const std::string& Folder() const { return bus_.Folder(); }

    bool StartPolkit() {
        if (polkit_.Start({"/usr/bin/python3", "-m", "dbusmock", "--template", "polkitd"},
                          bus_.Folder() + "/polkit.log", lnx::ChildEnvironment::kInherited) != 0) {
            return false;
        }
        return root_.WaitForName("org.freedesktop.PolicyKit1");
    }
    void StopPolkit() {
        polkit_.Stop();
        root_.WaitForName("org.freedesktop.PolicyKit1", false);
    }
    bool PolkitMock(const char* member, const Append& append = {}) {
        return CallOn(root_.Get(), "org.freedesktop.PolicyKit1",
                      "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.DBus.Mock", member,
                      append)
            .Ok();
    }
    bool PolkitAllows(bool allow) {
        return PolkitAllowsOnly(allow ? std::vector<std::string>{bus::kControlAction}
                                      : std::vector<std::string>{});
    }
    // polkit says yes to these actions and no to every other.
    bool PolkitAllowsOnly(const std::vector<std::string>& actions) {
        return PolkitMock("SetAllowed", [&actions](sd_bus_message* m) {
            int r = sd_bus_message_open_container(m, 'a', "s");
            for (std::size_t i = 0; r >= 0 && i < actions.size(); ++i) {
                r = sd_bus_message_append(m, "s", actions[i].c_str());
            }
            return r < 0 ? r : sd_bus_message_close_container(m);
        });
    }
    // Every CheckAuthorization polkit was asked since the last ClearCalls.
    std::vector<PolkitQuestion> PolkitQuestions();
    // The stand-in learns CancelCheckAuthorization (the template lacks it); it only records.
    bool PolkitTakesCancellations() {
        return PolkitMock("AddMethod", [](sd_bus_message* m) {
            return sd_bus_message_append(m, "sssss", "org.freedesktop.PolicyKit1.Authority",
                                         "CancelCheckAuthorization", "s", "", "");
        });
    }
    // The cancellation ids of every CancelCheckAuthorization polkit was asked.
    std::vector<std::string> PolkitCancellations() {
        std::vector<std::string> out;
        Reply r = CallOn(root_.Get(), "org.freedesktop.PolicyKit1",
                         "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.DBus.Mock",
                         "GetMethodCalls", [](sd_bus_message* m) {
                             return sd_bus_message_append(m, "s", "CancelCheckAuthorization");
                         });
        sd_bus_message* m = r.values.get();
        if (!r.Ok() || sd_bus_message_enter_container(m, 'a', "(tav)") < 0) {
            return out;
        }
        while (sd_bus_message_enter_container(m, 'r', "tav") > 0) {
            std::uint64_t when = 0;
            const char* id = nullptr;
            sd_bus_message_read(m, "t", &when);
            sd_bus_message_enter_container(m, 'a', "v");
            if (sd_bus_message_read(m, "v", "s", &id) >= 0) {
                out.push_back(id);
            }
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
        }
        return out;
    }
    // Waits until polkit holds a question it was told to hang on.
    bool WaitForHangingQuestion() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const Reply r = CallOn(root_.Get(), "org.freedesktop.PolicyKit1",
                                   "/org/freedesktop/PolicyKit1/Authority",
                                   "org.freedesktop.DBus.Mock", "HaveHangingCalls");
            int hanging = 0;
            if (r.Ok() && sd_bus_message_read(r.values.get(), "b", &hanging) >= 0 && hanging) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Starts quillmoord with `args` and waits for its name. Its output goes to DaemonLog().
    bool StartDaemon(std::vector<std::string> args = {"--simulate"}) {
        daemon_.Stop();  // a daemon that ended before (reaped, so it can start again)
        args.insert(args.begin(), QM_DAEMON_PATH);
        if (daemon_.Start(args, bus_.Folder() + "/quillmoord.log",
                          lnx::ChildEnvironment::kInherited) != 0) {
            return false;
        }
        return root_.WaitForName(bus::kServiceName);
    }
    // Sends the signals at once and returns the exit status (-1 when it did not end).
    int EndDaemon(const std::vector<int>& signals) {
        int status = 0;
        if (daemon_.Exited(&status)) {
            return status;
        }
        for (const int s : signals) {
            ::kill(daemon_.Pid(), s);
        }
        if (!daemon_.WaitFor(std::chrono::seconds(60), &status)) {
            return -1;
        }
        return status;
    }
    void StopDaemon() { daemon_.Stop(); }
    lnx::ChildProcess& Daemon() { return daemon_; }
    std::string DaemonLog() const {
        std::string text;
        lnx::ReadWholeFile(bus_.Folder() + "/quillmoord.log", &text);
        return text;
    }

private:
    qm::testing::PrivateSystemBus bus_;
    qm::testing::TestBus root_;
    lnx::ChildProcess polkit_;
    lnx::ChildProcess daemon_;
};

inline std::vector<PolkitQuestion> ServiceLab::PolkitQuestions() {
    std::vector<PolkitQuestion> out;
    Reply r = CallOn(
        root_.Get(), "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
        "org.freedesktop.DBus.Mock", "GetMethodCalls",
        [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "CheckAuthorization"); });
    if (!r.Ok()) {
        return out;
    }
    sd_bus_message* m = r.values.get();
    if (sd_bus_message_enter_container(m, 'a', "(tav)") < 0) {
        return out;
    }
    while (sd_bus_message_enter_container(m, 'r', "tav") > 0) {
        std::uint64_t when = 0;
        PolkitQuestion q;
        sd_bus_message_read(m, "t", &when);
        sd_bus_message_enter_container(m, 'a', "v");
        // subject (sa{sv}), action s, details a{ss}, flags u, cancellation id s
        if (sd_bus_message_enter_container(m, 'v', "(sa{sv})") > 0) {
            const char* kind = nullptr;
            sd_bus_message_enter_container(m, 'r', "sa{sv}");
            sd_bus_message_read(m, "s", &kind);
            q.subjectKind = kind != nullptr ? kind : "";
            sd_bus_message_enter_container(m, 'a', "{sv}");
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                sd_bus_message_read(m, "s", &key);
                const char* name = nullptr;
                if (std::string(key) == "name" && sd_bus_message_read(m, "v", "s", &name) >= 0) {
                    q.subjectName = name;
                } else {
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
        }
        const char* action = nullptr;
        if (sd_bus_message_read(m, "v", "s", &action) >= 0) {
            q.action = action;
        }
        sd_bus_message_skip(m, "v");
        sd_bus_message_read(m, "v", "u", &q.flags);
        const char* cancellation = nullptr;
        if (sd_bus_message_read(m, "v", "s", &cancellation) >= 0) {
            q.cancellationId = cancellation;
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
        out.push_back(q);
    }
    return out;
}

}  // namespace qm::service::testing
