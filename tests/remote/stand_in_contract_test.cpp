// The service's stand-in against the contract the clients are written to: every method of the
// contract's interfaces with the same argument types in and out, every property with its type,
// and nothing more in those interfaces (the stand-in's test hooks live on an interface of
// their own). Signals are emitted by the stand-in as it goes and have no introspection there.
#include <expat.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "service/api/bus_names.h"
#include "tests/remote/private_bus.h"

namespace qm::testing {
namespace {

// "Interface.Method(in types)->(out types)" and "Interface.Property:type" for the interfaces
// whose names start with `prefix`.
class MemberLines {
public:
    explicit MemberLines(std::string prefix) : prefix_(std::move(prefix)) {}

    // Expat calls Start and End while XML_Parse runs, and they fill lines_ through the user data
    // pointer, since static callbacks have no this. The error text is written only when parsing
    // fails, so the caller passes in an empty string. Nothing clears lines_, so each document
    // needs a reader of its own.
    std::set<std::string> Read(const std::string& xml, std::string* error) {
        XML_Parser parser = XML_ParserCreate("UTF-8");  // whatever the declaration names
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Start, &End);
        // The closing 1 marks this as the whole document, so an empty or cut-off text is an error
        // and not an empty set.
        if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR) {
            *error = XML_ErrorString(XML_GetErrorCode(parser));
        }
        XML_ParserFree(parser);
        return lines_;
    }

private:
    // Expat hands over names and values in turn, ended by a null name. An absent attribute reads
    // as empty.
    static std::string Attr(const XML_Char** attrs, const char* name) {
        for (int i = 0; attrs[i] != nullptr; i += 2) {
            if (std::string(attrs[i]) == name) {
                return attrs[i + 1];
            }
        }
        return {};
    }
    static void Start(void* self, const XML_Char* element, const XML_Char** attrs) {
        auto* reader = static_cast<MemberLines*>(self);
        const std::string e = element;
        if (e == "interface") {
            const std::string name = Attr(attrs, "name");
            // rfind from position 0 can match only at the start, so this is a prefix test. An
            // empty interface_ then makes the members that follow be skipped until the next
            // interface element.
            reader->interface_ = name.rfind(reader->prefix_, 0) == 0 ? name : "";
        } else if (reader->interface_.empty()) {
            return;
        } else if (e == "method") {
            reader->method_ = Attr(attrs, "name");
            // The arg elements come later, as children, and append their types in document order.
            // One without a direction counts as in, the D-Bus default for methods.
            reader->in_.clear();
            reader->out_.clear();
        } else if (e == "arg" && !reader->method_.empty()) {
            (Attr(attrs, "direction") == "out" ? reader->out_ : reader->in_) += Attr(attrs, "type");
        } else if (e == "property") {
            reader->lines_.insert(reader->interface_ + "." + Attr(attrs, "name") + ":" +
                                  Attr(attrs, "type"));
        }
    }
    static void End(void* self, const XML_Char* element) {
        auto* reader = static_cast<MemberLines*>(self);
        if (std::string(element) == "method" && !reader->interface_.empty()) {
            // Only at the closing tag are all the arguments known. A method M with in types s and
            // u and out type b ends in "M(su)->(b)".
            reader->lines_.insert(reader->interface_ + "." + reader->method_ + "(" + reader->in_ +
                                  ")->(" + reader->out_ + ")");
            // With method_ empty, Start passes over the arg elements of a signal that follows.
            reader->method_.clear();
        }
    }

    std::string prefix_;
    std::string interface_;
    std::string method_;
    std::string in_;
    std::string out_;
    std::set<std::string> lines_;
};

TEST(StandInContract, TheStandInServesTheContractsMembers) {
    std::ifstream file(QM_CONTRACT_XML);
    std::stringstream contractText;
    contractText << file.rdbuf();
    ASSERT_FALSE(contractText.str().empty()) << QM_CONTRACT_XML;
    std::string error;
    const std::set<std::string> contract =
        MemberLines("org.quillmoor.Quillmoor2.").Read(contractText.str(), &error);
    ASSERT_EQ(error, "");
    // Without a lower bound, a prefix that matches nothing would give an empty set and leave the
    // first loop below with nothing to check.
    ASSERT_GT(contract.size(), 30u);

    PrivateSystemBus bus;
    ASSERT_TRUE(bus.Ready());
    auto service = MockService::StandIn(bus.Folder(), QM_STAND_IN_TEMPLATE);
    ASSERT_TRUE(service->Ready());
    sd_bus_message* reply = nullptr;
    const char* xml = nullptr;
    ASSERT_GE(sd_bus_call_method(service->Bus().Get(), bus::kServiceName, bus::kObjectPath,
                                 "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
                                 &reply, ""),
              0);
    ASSERT_GE(sd_bus_message_read(reply, "s", &xml), 0);
    const std::set<std::string> served =
        MemberLines("org.quillmoor.Quillmoor2.").Read(xml != nullptr ? xml : "", &error);
    // The string read from the reply lives inside the message, so the message is released only
    // after Read has copied what it needs.
    sd_bus_message_unref(reply);
    ASSERT_EQ(error, "");

    // Both directions are compared, so a method whose types differ shows up twice: its contract
    // line is lacking and its served line is unknown.
    for (const std::string& line : contract) {
        EXPECT_EQ(served.count(line), 1u) << "the stand-in lacks " << line;
    }
    for (const std::string& line : served) {
        EXPECT_EQ(contract.count(line), 1u) << "the contract has no " << line;
    }
}

}  // namespace
}  // namespace qm::testing
