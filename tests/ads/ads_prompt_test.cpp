#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "libads.h"

namespace {

// Runs `action` on the prompt once it is the active modal widget.
void WhenPromptShows(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* prompt = QApplication::activeModalWidget();
        ASSERT_NE(prompt, nullptr);
        action(prompt);
    });
}

int32_t Show(const char16_t* title, const char16_t* address) {
    return libads_show(nullptr, title, address);
}

TEST(AdsPrompt, KeepOpenAnswersTwoAndCloseAnswersOne) {
    struct Case {
        const char* button;
        int32_t answer;
    };
    for (const Case& c :
         {Case{"libadsKeepOpen", LIBADS_KEEP_OPEN}, Case{"libadsClose", LIBADS_CLOSE}}) {
        WhenPromptShows([&c](QWidget* prompt) {
            auto* button = prompt->findChild<QPushButton*>(QString::fromLatin1(c.button));
            ASSERT_NE(button, nullptr);
            button->click();
        });
        EXPECT_EQ(Show(u"Quillmoor", u"https://ads.quillmoor.example/ads/quillmoor/ads.php"),
                  c.answer)
            << c.button;
    }
}

TEST(AdsPrompt, ShowsTitleAndTheAddressAsALinkOnly) {
    QString caption;
    QString linkText;
    WhenPromptShows([&](QWidget* prompt) {
        caption = prompt->windowTitle();
        linkText = prompt->findChild<QLabel*>(QStringLiteral("libadsLink"))->text();
        prompt->close();  // dismissing the prompt lets the program close
    });
    EXPECT_EQ(Show(u"Quillmoor", u"https://ads.quillmoor.example/ads/quillmoor/ads.php"),
              LIBADS_CLOSE);
    EXPECT_EQ(caption, QStringLiteral("Quillmoor"));
    EXPECT_TRUE(linkText.contains(
        QStringLiteral("<a href=\"https://ads.quillmoor.example/ads/quillmoor/ads.php\">")));
}

TEST(AdsPrompt, AddressesThatAreNotWebPagesAreNotOffered) {
    for (const char16_t* address :
         {u"file:///etc/passwd", u"javascript:alert(1)", u"https://x.example/\"><img src=x>", u"",
          static_cast<const char16_t*>(nullptr)}) {
        QString linkText;
        WhenPromptShows([&](QWidget* prompt) {
            linkText = prompt->findChild<QLabel*>(QStringLiteral("libadsLink"))->text();
            prompt->close();
        });
        EXPECT_EQ(Show(u"Quillmoor", address), LIBADS_CLOSE);
        EXPECT_FALSE(linkText.contains(QStringLiteral("href"))) << linkText.toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
