#pragma once
// The program's menu bar: six menus and their items, each carrying its tag (QAction::data) in the
// order the delegate's menu setups expect, with the desktop's usual keys and F10 for the first
// menu. The titles (and their mnemonics) are set by the setups; every item calls the delegate's
// action for its tag.

class QMenuBar;
class QWidget;

QMenuBar* QvMakeMainMenuBar(QWidget* parent);
