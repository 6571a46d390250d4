#pragma once
// The time entry of the forms: a spin box over a store time ("@t7", the
// system's short time format) that can also be empty.
//
//   - Empty means no time (store value 0); 00:00 is midnight, a time like
//     any other (store value 1).
//   - The text is typed as in a line entry: "10:30" typed into the entry is
//     10:30 without first choosing an hour or minute section. Texts in the
//     system's short format and "H:mm" / "H:mm:ss" are read.
//   - Up and Down (and the arrow buttons) step the minutes, or the hours
//     while the caret stands in the hours; an empty entry steps from 00:00.
//   - A text that is not (yet) a time is kept as typed; hasValidText() tells.
// GUI thread only.

#include <QAbstractSpinBox>
#include <QTime>

namespace trelvane {

class TimeEntry : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TimeEntry(QWidget *parent = nullptr);

    // The time shown; invalid when the entry is empty or holds no valid time.
    QTime time() const;
    // Shows `time`; an invalid time empties the entry.
    void setTime(const QTime &time);
    bool isEmpty() const;
    // Whether the text is empty or a valid time.
    bool hasValidText() const;

    QValidator::State validate(QString &input, int &pos) const override;
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
};

} // namespace trelvane
