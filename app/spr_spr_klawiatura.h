// The keypad test of the English edition lives in the windows' behaviour.
#pragma once

#include "test_klawiatury.h"
