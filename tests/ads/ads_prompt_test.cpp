/*
 * Answers the closing prompt of libads_show through its real Qt widgets and checks the returned
 * answer and the shown texts. libads_show returns only after the prompt has ended, so each test
 * first queues an action with WhenPromptShows and then calls Show. The prompt's own event loop
 * runs the action, which has to end the prompt.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "libads.h"

namespace {

// Runs `action` on the prompt once it is the active modal widget.
void WhenPromptShows(std::function<void(QWidget*)> action) {
    // A zero timer fires only when an event loop runs, here the prompt's, so the action finds the
    // prompt already modal.
    QTimer::singleShot(0, [action] {
        QWidget* prompt = QApplication::activeModalWidget();
        ASSERT_NE(prompt, nullptr);
        action(prompt);
    });
}

int32_t Show(const char16_t* title, const char16_t* address) {
    return libads_show(nullptr, title, address);
}

void PressClose(QWidget* prompt) {
    auto* button = prompt->findChild<QPushButton*>(QStringLiteral("libadsClose"));
    ASSERT_NE(button, nullptr);
    button->click();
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

TEST(AdsPrompt, CancellingThePromptKeepsTheProgramOpen) {
    struct Case {
        const char* how;
        std::function<void(QWidget*)> cancel;
    };
    const Case cases[] = {
        {"Escape",
         [](QWidget* prompt) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(prompt, &press);
         }},
        {"the close box", [](QWidget* prompt) { prompt->close(); }},
    };
    for (const Case& c : cases) {
        // Tells an answer given by a cancelled prompt from the same answer returned without one.
        bool shown = false;
        WhenPromptShows([&](QWidget* prompt) {
            shown = true;
            c.cancel(prompt);
        });
        EXPECT_EQ(Show(u"Quillmoor", u"https://ads.quillmoor.example/ads/quillmoor/ads.php"),
                  LIBADS_KEEP_OPEN)
            << c.how;
        EXPECT_TRUE(shown) << c.how;
    }
}

TEST(AdsPrompt, ShowsTitleAndTheAddressAsALinkOnly) {
    QString caption;
    QString linkText;
    WhenPromptShows([&](QWidget* prompt) {
        // The texts are copied while the prompt is up; the checks run after it has closed.
        caption = prompt->windowTitle();
        linkText = prompt->findChild<QLabel*>(QStringLiteral("libadsLink"))->text();
        PressClose(prompt);
    });
    EXPECT_EQ(Show(u"Quillmoor", u"https://ads.quillmoor.example/ads/quillmoor/ads.php"),
              LIBADS_CLOSE);
    EXPECT_EQ(caption, QStringLiteral("Quillmoor"));
    EXPECT_TRUE(linkText.contains(
        QStringLiteral("<a href=\"https://ads.quillmoor.example/ads/quillmoor/ads.php\">")));
}

TEST(AdsPrompt, AddressesThatAreNotWebPagesAreNotOffered) {
    // Two schemes that are not web pages, an https address whose quote would end the href
    // attribute and let markup in, an empty address and a null one. In each case the prompt still
    // shows and can be closed, only without a link.
    for (const char16_t* address :
         {u"file:///etc/passwd", u"javascript:alert(1)", u"https://x.example/\"><img src=x>", u"",
          static_cast<const char16_t*>(nullptr)}) {
        QString linkText;
        WhenPromptShows([&](QWidget* prompt) {
            linkText = prompt->findChild<QLabel*>(QStringLiteral("libadsLink"))->text();
            PressClose(prompt);
        });
        EXPECT_EQ(Show(u"Quillmoor", address), LIBADS_CLOSE);
        EXPECT_FALSE(linkText.contains(QStringLiteral("href"))) << linkText.toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before the first widget, and it has to outlive the tests.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
