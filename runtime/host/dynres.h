// The dynamic resolution driver's step after each present.
#pragma once

void dynres_tick(void);
