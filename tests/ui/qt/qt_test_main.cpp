// Test entry for the Qt host: headless (offscreen) unless a platform is chosen, with a private
// runtime directory, and the program's own application object (style and dialog font).
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/qt/qt_application.h"

namespace {

// The headless platform reports each window operation it cannot do (raise, keyboard grab);
// those lines say nothing about the tests.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QStringLiteral("This plugin does not support"))) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    std::string runtime = (std::filesystem::temp_directory_path() / "qm-qt-test-XXXXXX").string();
    if (mkdtemp(runtime.data()) == nullptr) {
        return 2;
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    qInstallMessageHandler(QuietMessages);
    int result = 0;
    {
        QtApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return result;
}
