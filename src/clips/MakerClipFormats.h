#pragma once
// Puts the Blackmagic RAW, RED, Canon and Sony clip formats into their format slots and the RED,
// Blackmagic RAW and Canon starts into their support slots.

void QvInstallMakerClipFormats();
