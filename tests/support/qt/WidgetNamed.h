#pragma once
// Finds a descendant widget by its object name as the class a test needs, also for the program's
// classes the meta-object system does not know (findChild<T*> needs that).

#include <QObject>
#include <QString>

namespace mavrel::test {

// The first descendant of `parent` named `name` that is a T, or null when there is none.
template <typename T>
T* WidgetNamed(const QObject* parent, const char* name)
{
    for (QObject* found : parent->findChildren<QObject*>(QString::fromLatin1(name)))
        if (auto* widget = dynamic_cast<T*>(found))
            return widget;
    return nullptr;
}

} // namespace mavrel::test
