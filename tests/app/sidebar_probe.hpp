// The sidebar and picker tests' name of the shared view probe.
#pragma once

#include "view_probe.hpp"
