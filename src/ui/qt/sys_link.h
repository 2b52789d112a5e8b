// A SysLink control: text with "<a>...</a>" markup whose link part is drawn as a link. A click
// on the link, Enter or Space while it has the focus, or an assistive tool's press report a
// click (NM_CLICK). The control keeps the markup it was given as its text.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <vector>

class SysLinkWidget : public QAbstractButton {
    Q_OBJECT

public:
    explicit SysLinkWidget(QWidget* parent = nullptr);

    void SetMarkup(const QString& markup);
    const QString& Markup() const { return markup_; }
    // The text as shown, without markup: the control's accessible name.
    QString DisplayText() const;

    struct Segment {
        QString text;
        bool link = false;
    };
    // "<a>" and "<a href=...>" open a link part, "</a>" closes it; everything else is text.
    static std::vector<Segment> ParseMarkup(const QString& markup);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString markup_;
    std::vector<Segment> segments_;
};
