#pragma once

// The popup of a combo: a frameless Qt popup under the combo that borrows
// the combo's items while it is open and lists the visible ones one under
// the other, scrolling when they do not fit. Internal to the UI layer.

#include <QWidget>

class QScrollArea;

namespace nurak::ui {

class CComboUI;
class CControlUI;

class ComboDropDown : public QWidget {
  public:
    explicit ComboDropDown(CComboUI* combo);

    // The combo is going away: nothing reaches it any more.
    void Detach() { combo_ = nullptr; }
    // Places itself under the combo (above when there is no room below),
    // takes the items and shows.
    void Open();
    // Size and position from the offered items; lays them out.
    void Place();
    void ScrollTo(CControlUI* item);
    // Scrolls by wheel steps (negative: up).
    void ScrollBy(int steps);
    // Closes once the event being handled (a press on an item) is done.
    void CloseSoon();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    int Scale(int value) const;
    int ItemHeight(CControlUI* item, int width) const;
    int ContentHeight(int width) const;
    void LayOutItems(int width);

    CComboUI* combo_;
    QScrollArea* scroll_;
    QWidget* content_;
};

}  // namespace nurak::ui
