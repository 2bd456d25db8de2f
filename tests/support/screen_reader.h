#pragma once

#include <QAccessible>
#include <QHash>

// A screen reader inside the test process. While one lives, accessibility is on as the platform
// turns it on when an assistive technology listens, so Qt and our widgets send their events;
// each event is read the moment it is sent, as the Linux bridge reads it, and walk() reads the
// whole tree the way a screen reader does after a page switch. A read of a freed object fails
// the sanitizer stage and valgrind.
class ScreenReader
{
public:
    ScreenReader();
    ~ScreenReader();
    ScreenReader(const ScreenReader &) = delete;
    ScreenReader &operator=(const ScreenReader &) = delete;

    // Reads every shown interface from the application's down: role, texts, bounds, state,
    // focus, children and their parent. Returns how many interfaces it read.
    //
    // Before that it asks each interface of its last walk for its children by the count it heard
    // then: a reader out of process learns of a change only when it is told, and Qt tells of no
    // change in the children of a scroll area or a page that hides.
    int walk();

    // The interface of `object` as a reader finds it walking down the shown tree from the
    // application's; null when the object is not on it.
    static QAccessibleInterface *find(const QObject *object);

private:
    QAccessible::UpdateHandler m_previousHandler;
    QHash<QAccessible::Id, int> m_heardChildCounts;
};
