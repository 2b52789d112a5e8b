// The "Event log..." window: the kept event lines, oldest first, read-only, following new
// lines while it is open.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "ui/event_log_follower.h"

class QPlainTextEdit;
class QTimer;

class EventLogView : public QDialog {
    Q_OBJECT

public:
    using Source = EventLogFollower::Source;

    EventLogView(Source source, QWidget* owner);

    // Reads the lines again; shows them when they changed.
    void Refresh();
    QPlainTextEdit* Text() const { return text_; }

private:
    EventLogFollower follower_;
    QPlainTextEdit* text_ = nullptr;
    QTimer* timer_ = nullptr;
};
