// The zobekrun library for C++ programs (C++20): every public header. The host
// interface alone, for a program that loads the module, is
// zobekrun/host_abi.h (C11, or C++17 and later).
#pragma once

#include "zobekrun/arl_engine.h"
#include "zobekrun/ewma.h"
#include "zobekrun/missing_value.h"
#include "zobekrun/normal.h"
#include "zobekrun/numeric.h"
