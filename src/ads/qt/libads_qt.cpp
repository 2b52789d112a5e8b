// libads on Linux: the prompt as a modal Qt dialog inside the caller's Qt application.
#include <QApplication>
#include <QWidget>

#include "ads_prompt.h"
#include "libads.h"

namespace {

QString FromUtf16(const libads_char* text) {
    return text != nullptr ? QString::fromUtf16(text) : QString();
}

}  // namespace

extern "C" LIBADS_API int32_t LIBADS_CALL libads_show(void* owner, const libads_char* title,
                                                      const libads_char* pageAddress) {
    if (QApplication::instance() == nullptr) {
        return 0;  // no user interface to show a prompt in: the close goes on
    }
    AdsPrompt prompt(static_cast<QWidget*>(owner), FromUtf16(title), FromUtf16(pageAddress));
    // Only the close button closes: Escape or the prompt's close box cancels the close.
    const int answer = prompt.exec();
    return answer == LIBADS_CLOSE ? LIBADS_CLOSE : LIBADS_KEEP_OPEN;
}
