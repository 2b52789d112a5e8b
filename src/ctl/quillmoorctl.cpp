// quillmoorctl: the command line client of the Quillmoor service (quillmoord).
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "client/service_client.h"
#include "client/service_link.h"
#include "ctl/ctl_arguments.h"
#include "ctl/ctl_commands.h"
#include "qm/version.h"
#include "service/api/bus_names.h"

namespace {

using qm::ctl::kBadUsage;
using qm::ctl::kFailed;

constexpr std::size_t kLongestKeyLine = 4096;

// The first line of `in`, without its line end; false when nothing could be read.
bool FirstLine(std::istream& in, std::string* line) {
    line->clear();
    char c = 0;
    while (line->size() <= kLongestKeyLine && in.get(c) && c != '\n') {
        *line += c;
    }
    if (!line->empty() && line->back() == '\r') {
        line->pop_back();
    }
    return !in.bad();
}

// Asks on the terminal without echo.
bool AskOnTerminal(std::string* key) {
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (tty == nullptr) {
        return false;
    }
    termios saved{};
    const int fd = ::fileno(tty);
    const bool haveTerm = ::tcgetattr(fd, &saved) == 0;
    if (haveTerm) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::fputs("Key (8 to 63 characters; empty keeps the stored one): ", tty);
    std::fflush(tty);
    key->clear();
    for (int c; (c = std::fgetc(tty)) != EOF && c != '\n' && key->size() <= kLongestKeyLine;) {
        *key += static_cast<char>(c);
    }
    if (haveTerm) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    }
    std::fputs("\n", tty);
    std::fclose(tty);
    return true;
}

// The key for start: from --key-file, standard input, or the terminal. Nothing (keep the
// stored key) when it is empty. False with a sentence when it cannot be read or is not one.
bool ReadKey(const qm::ctl::Arguments& args, std::optional<std::string>* key, std::string* error) {
    std::string text;
    if (args.keyFile) {
        std::ifstream file(*args.keyFile, std::ios::binary);
        if (!file || !FirstLine(file, &text)) {
            *error = "cannot read the key file " + *args.keyFile;
            return false;
        }
    } else if (::isatty(STDIN_FILENO) == 0) {
        if (!FirstLine(std::cin, &text)) {
            *error = "cannot read the key from standard input";
            return false;
        }
    } else if (!AskOnTerminal(&text)) {
        text.clear();  // no terminal to ask on: the stored key stays
    }
    if (text.empty()) {
        key->reset();
        return true;
    }
    if (!qm::ctl::ValidPassphrase(text)) {
        *error = "the key must be 8 to 63 printable ASCII characters";
        return false;
    }
    *key = std::move(text);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    qm::ctl::Arguments parsed;
    std::string error;
    if (!qm::ctl::ParseArguments(args, &parsed, &error)) {
        std::cerr << "quillmoorctl: " << error << "\nTry 'quillmoorctl --help'.\n";
        return kBadUsage;
    }
    if (parsed.help) {
        std::cout << qm::ctl::kUsage;
        return 0;
    }
    if (parsed.version) {
        std::cout << "quillmoorctl " QM_VERSION "\n";
        return 0;
    }
    std::optional<std::string> key;
    if (parsed.command == qm::ctl::Command::kStart && !ReadKey(parsed, &key, &error)) {
        std::cerr << "quillmoorctl: " << error << "\n";
        return kBadUsage;
    }
    auto link =
        qm::client::ServiceLink::Connect({qm::bus::kServiceName, qm::bus::kObjectPath}, &error);
    if (!link) {
        std::cerr << "quillmoorctl: " << error << " (so the Quillmoor service cannot be reached)\n";
        return kFailed;
    }
    qm::client::ServiceClient service(link.get());
    const int code = qm::ctl::RunCommand(parsed, service, key, std::cout, std::cerr);
    if (key) {
        std::fill(key->begin(), key->end(), '\0');
    }
    std::cout.flush();
    return code;
}
