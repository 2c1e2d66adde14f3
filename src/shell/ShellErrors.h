#pragma once
// Result codes of the shell: the delegate, its menus and services, dialogs and the framework
// windows. One name per code; a code the shell core already names is used by that name.

#include "shell/core/ShellCoreErrors.h"

// Codes shared by several places, one name each.
constexpr QvError kQvNoView = 2000;             // a row or window lacks a view or control it needs
constexpr QvError kQvNoChoice = 2020;           // a choice or menu item could not be made
constexpr QvError kQvNoPathText = 2027;         // path data missing or not text
constexpr QvError kQvNoJobRow = 2051;           // a job cell or row missing
constexpr QvError kQvNoJobUUID = 2056;          // no job UUID, or no job shown
constexpr QvError kQvNoColour = 2074;           // a colour is missing
constexpr QvError kQvNoDelegate = 2075;         // no delegate, or not on the main thread
constexpr QvError kQvNoTitleText = 2076;        // a placeholder or dialog title without text
constexpr QvError kQvNoImage = 2082;            // an image or icon is missing
constexpr QvError kQvOnMainThread = 2089;       // called on the main thread where it must not be
constexpr QvError kQvNoAppearance = 2092;       // an appearance is missing
constexpr QvError kQvNoUUID = 2143;             // a preset or notice without its UUID
constexpr QvError kQvUpdateCheckNotMade = 2152; // the update check could not be made
constexpr QvError kQvNoCell = 2159;             // a preset row without its cell

// AppDelegateMenus.
constexpr QvError kQvNoMainMenu = 2101;
constexpr QvError kQvItemWithoutSubmenu = 2102;

// AppDelegateServices.
constexpr QvError kQvBadParameter = -50;
constexpr QvError kQvNoLocation = 2031;
constexpr QvError kQvItemMissing = 2066;
constexpr QvError kQvNoUpdateCenter = 2094;
constexpr QvError kQvNotOneLocation = 2110;
constexpr QvError kQvItemNotOpened = 2146;
constexpr QvError kQvSplashWindowNotMade = 2156;
constexpr QvError kQvNotAnAddress = 2170;
