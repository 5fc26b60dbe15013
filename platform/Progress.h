// How converters report progress and messages without knowing the application that runs them.
#pragma once

#include "app/Driver.h"  // TODO(layering): the sink moves here
