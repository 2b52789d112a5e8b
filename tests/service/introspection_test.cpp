// The live daemon's introspection against the contract in the repository: the same interfaces,
// methods, arguments (names, types, directions), signals and properties (types, access, how
// they change), and no annotation the contract lacks (sd-bus marks a method that callers
// without privileges cannot reach; such a method would fail before polkit is asked).
#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/common/files.h"
#include "service/api/bus_names.h"
#include "service_lab.h"

namespace qm::service::testing {
namespace {

// One line per thing the interface promises, ignoring order, comments and the standard
// interfaces that sd-bus and the bus add.
class ContractReader {
public:
    // Use a fresh reader for each document: lines_ and properties_ are not cleared here, so a
    // second Read on the same object would mix both texts. A parse error is reported through error
    // alone, while the lines gathered up to that point are still returned, which is why the test
    // checks error before comparing.
    std::set<std::string> Read(const std::string& xml, std::string* error) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Start, &End);
        if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR) {
            *error = XML_ErrorString(XML_GetErrorCode(parser));
        }
        XML_ParserFree(parser);
        // Property lines wait until the parse is over, because the annotation that changes emits
        // arrives as a child element after the property itself was opened.
        for (auto& [property, emits] : properties_) {
            lines_.insert(property + " emits=" + emits);
        }
        return lines_;
    }

private:
    static std::string Attr(const XML_Char** attrs, const char* name, const char* fallback = "") {
        // Expat hands attributes over as name, value, name, value, ending with a null pointer, so
        // names sit at the even indexes and the step is two.
        for (int i = 0; attrs[i] != nullptr; i += 2) {
            if (std::string(attrs[i]) == name) {
                return attrs[i + 1];
            }
        }
        return fallback;
    }
    static void Start(void* self, const XML_Char* element, const XML_Char** attrs) {
        static_cast<ContractReader*>(self)->Open(element, attrs);
    }
    // Clearing the member here makes a later annotation directly under the interface count as the
    // interface's own, and not as the last method's.
    static void End(void* self, const XML_Char* element) {
        auto* reader = static_cast<ContractReader*>(self);
        const std::string e = element;
        if (e == "method" || e == "signal" || e == "property") {
            reader->member_.clear();
            reader->kind_.clear();
            reader->argument_ = 0;
        } else if (e == "interface") {
            reader->interface_.clear();
        }
    }
    void Open(const std::string& element, const XML_Char** attrs) {
        if (element == "interface") {
            interface_ = Attr(attrs, "name");
            // The match is on the prefix with its final dot, so org.freedesktop.DBus.Properties is
            // dropped. The "-" then makes everything nested in that interface fall through the
            // check below.
            if (interface_.rfind("org.freedesktop.DBus.", 0) == 0) {
                interface_ = "-";  // not ours
            } else {
                lines_.insert("interface " + interface_);
            }
            return;
        }
        if (interface_.empty() || interface_ == "-") {
            return;
        }
        if (element == "method" || element == "signal") {
            kind_ = element;
            member_ = interface_ + " " + element + " " + Attr(attrs, "name");
            argument_ = 0;
            lines_.insert(member_);
        } else if (element == "property") {
            kind_ = element;
            // Type and access are part of the key, so a property whose type differs gives two
            // differing lines: one missing, one unexpected.
            member_ = interface_ + " property " + Attr(attrs, "name") + " " + Attr(attrs, "type") +
                      " " + Attr(attrs, "access");
            properties_[member_] = "true";  // the default of the standard
        } else if (element == "arg") {
            // An arg may leave out its direction; D-Bus then takes "in" for methods and "out" for
            // signals. Filling it in makes an omitted direction equal to a written one.
            const char* direction = kind_ == "signal" ? "out" : "in";
            // The running number keeps argument order significant although the set ignores order:
            // swapping two arguments turns "arg0 a" into "arg0 b". Start and End of a member put
            // it back to 0.
            lines_.insert(member_ + " arg" + std::to_string(argument_++) + " " +
                          Attr(attrs, "name") + " " + Attr(attrs, "type") + " " +
                          Attr(attrs, "direction", direction));
        } else if (element == "annotation") {
            const std::string name = Attr(attrs, "name");
            if (kind_ == "property" && name == "org.freedesktop.DBus.Property.EmitsChangedSignal") {
                properties_[member_] = Attr(attrs, "value");
            } else {
                lines_.insert((member_.empty() ? interface_ : member_) + " annotation " + name +
                              "=" + Attr(attrs, "value"));
            }
        }
    }

    std::set<std::string> lines_;
    std::map<std::string, std::string> properties_;
    std::string interface_;
    std::string member_;
    std::string kind_;
    int argument_ = 0;
};

TEST(ServiceIntrospection, TheLiveDaemonServesExactlyTheContract) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: only root may own the service's name";
    }
    std::string contract;
    ASSERT_EQ(lnx::ReadWholeFile(QM_SOURCE_DIR "/src/service/api/org.quillmoor.Quillmoor2.xml",
                                 &contract),
              0);
    ServiceLab lab;
    ASSERT_TRUE(lab.Ready());
    ASSERT_TRUE(lab.StartDaemon()) << lab.DaemonLog();
    const Reply live = Call(lab.Root(), "org.freedesktop.DBus.Introspectable", "Introspect");
    ASSERT_TRUE(live.Ok()) << live.error;
    const std::string served = ReadString(live);

    std::string error;
    const std::set<std::string> promised = ContractReader().Read(contract, &error);
    ASSERT_EQ(error, "");
    const std::set<std::string> seen = ContractReader().Read(served, &error);
    ASSERT_EQ(error, "");
    ASSERT_GT(promised.size(), 50u) << "the contract was read";
    // Two passes give set equality while naming each difference, instead of printing both sets
    // whole.
    for (const std::string& line : promised) {
        EXPECT_TRUE(seen.count(line)) << "missing from the daemon: " << line;
    }
    for (const std::string& line : seen) {
        EXPECT_TRUE(promised.count(line)) << "not in the contract: " << line;
    }
}

}  // namespace
}  // namespace qm::service::testing
