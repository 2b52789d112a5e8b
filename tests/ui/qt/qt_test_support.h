// Helpers of the Qt host tests: a handler that records what the host delivers, waiting for a
// condition while events run, and acting on a modal window once it shows.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/dialog_host.h"

struct HandlerCall {
    std::string what;  // "init", "command", "link", "timer", "app", "close", "syscommand"
    int a = 0;
    int b = 0;
    bool operator==(const HandlerCall&) const = default;
};

class RecordingHandler : public DialogHandler {
public:
    DialogHost* host = nullptr;
    bool initResult = true;
    bool endOnCancel = true;  // IDCANCEL ends the dialog, as the main window's default does
    std::function<void()> onInit;
    std::function<void(unsigned)> onSysCommand;
    std::function<void()> onApp;
    std::vector<HandlerCall> calls;

    bool OnInitDialog() override {
        calls.push_back({"init"});
        if (onInit) {
            onInit();
        }
        return initResult;
    }
    void OnCommand(int id, int code) override {
        calls.push_back({"command", id, code});
        if (id == IDCANCEL && endOnCancel && host != nullptr) {
            host->EndDialog(IDCANCEL);
        }
    }
    void OnLinkClick(int id) override { calls.push_back({"link", id}); }
    void OnTimer(unsigned id) override { calls.push_back({"timer", static_cast<int>(id)}); }
    void OnAppMessage() override {
        calls.push_back({"app"});
        if (onApp) {
            onApp();
        }
    }
    void OnClose() override { calls.push_back({"close"}); }
    bool OnSysCommand(unsigned command) override {
        calls.push_back({"syscommand", static_cast<int>(command)});
        if (onSysCommand) {
            onSysCommand(command);
        }
        return true;
    }

    int Count(const std::string& what, int a = -1) const {
        int n = 0;
        for (const HandlerCall& call : calls) {
            if (call.what == what && (a == -1 || call.a == a)) {
                ++n;
            }
        }
        return n;
    }
};

// Runs events until `done` holds or `timeoutMs` passes; returns whether it holds. A safety
// limit against hanging, not a measurement.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Calls `action` with the active modal window once one (other than `except`) is shown. Used
// before an operation that runs a modal loop of its own.
inline void WhenModalShows(std::function<void(QWidget*)> action, QWidget* except = nullptr) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action, except] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != except && modal->isVisible()) {
            poll->stop();
            poll->deleteLater();
            action(modal);
        }
    });
    poll->start();
}

inline std::u16string U16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}
