#pragma once
// Root of the back end's classes. Constructors cannot fail with exceptions here, so a derived
// constructor stores its result in the error field (directly or through fErrorRef, which always
// points at this object's own field), and the owner reads error() right after construction and
// discards the object when it is not 0.

#include "foundation/QvError.h"

#include <string>

class QvObject
{
public:
    QvObject() = default;
    // A copy carries the error but refers to its own field.
    QvObject(const QvObject& other) : fError(other.fError) {}
    QvObject& operator=(const QvObject& other)
    {
        fError = other.fError;
        return *this;
    }
    virtual ~QvObject() = default;

    // The result of construction: 0, or the code that made it fail.
    QvError error() const { return fError; }

    // Something can be examined at the path.
    bool pathExists(const std::string& path) const;
    // A variant of the path where nothing exists yet (the path itself when it is free), for naming
    // conflicts; "" on failure with EvaluatePath's code, or 72 when no path results.
    std::string evaluatePath(const std::string& path, QvError* error) const;

protected:
    QvError* const fErrorRef = &fError;
    QvError fError = kQvNoError;
};
