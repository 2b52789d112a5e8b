// IPv4 forwarding for the shared pair only: each interface's own switch
// (net.ipv4.conf.<if>.forwarding, which decides for packets arriving on it), and the global one
// (net.ipv4.ip_forward) only where the kernel refuses the interface's. What was there before
// is recorded in the run directory before anything changes, so a later run puts it back after
// a crash; nothing is switched off that other software switched on for every interface
// meanwhile.
#pragma once

#include <string>
#include <vector>

namespace qm::lnx {

class Forwarding {
public:
    // `sysctlDir`: /proc/sys/net/ipv4 (tests give a folder of their own); `runDir`: ours,
    // private; the record is `forwarding.saved` in it.
    Forwarding(std::string sysctlDir, std::string runDir);

    // Whether packets arriving on the interface are forwarded now.
    bool On(const std::string& interfaceName) const;

    // Whether forwarding for packets arriving on the interface is on because we switched it on
    // (the record holds it), not because it was on before.
    bool SwitchedOnByUs(const std::string& interfaceName) const;

    // Switches forwarding on for packets arriving on the interface. Returns 0 or an errno
    // value (then nothing changed).
    int TurnOn(const std::string& interfaceName);

    // Puts back what TurnOn changed for the interface ("" for every one, a dead run's too).
    // An interface's switch is left on when the global switch was turned on by someone else
    // meanwhile (as container and network managers do); the global switch goes back when the
    // last interface that needed it is restored.
    void Restore(const std::string& interfaceName);

    std::string RecordPath() const { return runDir_ + "/forwarding.saved"; }

private:
    struct Entry {
        std::string name;     // an interface, or "*" for the global switch
        char previous = '0';  // its value before
        bool global = false;  // an interface that relies on the global switch
    };
    std::vector<Entry> ReadRecord() const;
    int WriteRecord(const std::vector<Entry>& entries) const;
    std::string InterfacePath(const std::string& interfaceName) const;
    std::string GlobalPath() const;

    std::string sysctlDir_;
    std::string runDir_;
};

}  // namespace qm::lnx
