#pragma once
// Where a window that comes by itself goes so that it covers nothing the user works in: beside the
// area to keep clear, on the side where the screen has room for it.

#include <QRect>
#include <QSize>

#include <optional>

// The frame of a window of `size` inside `screen` (the screen's free area) touching none of
// `keepClear`: to its right, its left, below or above it, each aligned with its top or left edge
// where it can be and slid along that edge to stay on screen; nullopt when no side has the room.
std::optional<QRect> QvPlaceClearOf(const QSize& size, const QRect& keepClear, const QRect& screen);
