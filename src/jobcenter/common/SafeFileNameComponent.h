#pragma once
// Turns a user's text (a job ID, a custom report name) into one safe file-name component: it can
// neither leave the folder it is put in nor be refused by the FAT and exFAT cards and drives that
// reports are copied to. The texts inside the reports keep the original.

#include <string>
#include <string_view>

// "/" and control characters become "_", and so do the characters FAT and exFAT refuse
// (" * : < > ? \ |); a leading "." and every trailing space or dot become "_". An empty text
// gives "_", so the result always names something inside the folder.
std::string QvSafeFileNameComponent(std::string_view text);

// A character FAT and exFAT refuse in a name: a control from U+0001 to U+001F, or one of
// " * : < > ? \ |.
bool QvFatRefusesCharacter(char32_t character);
