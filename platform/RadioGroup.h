#pragma once
// A radio group: a framed caption over radio buttons, one per item, with the index of the
// checked one. OnClick runs when the user picks an item, never when code sets ItemIndex.
#include <functional>

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr, const QString& caption = {});

    void SetItems(const QStringList& items);
    int Count() const;
    QRadioButton* Button(int index) const;
    // -1 when no item is checked.
    int ItemIndex() const;
    void SetItemIndex(int index);

    std::function<void()> OnClick;

private:
    QButtonGroup* Group;
};
