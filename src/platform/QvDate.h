#pragma once
// A point in time: seconds since 1 January 1970, 00:00 UTC. Dates in property lists, archives and
// the user interface all use this one value type.

struct QvDate
{
    double fSecondsSince1970 = 0.0;

    friend bool operator==(const QvDate&, const QvDate&) = default;
};
