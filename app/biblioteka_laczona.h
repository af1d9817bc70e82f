// The Qt program links the terminal library (the tests its recording stand-in): the
// behaviour's table of functions is filled with the linked functions of this edition's
// names, so the program binds exactly those.
#pragma once

// Fills biblioteka::Funkcje; every Qt window's face does so when it is created.
void UzyjLaczonejBiblioteki();
