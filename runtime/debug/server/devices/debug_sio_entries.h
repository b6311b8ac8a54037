// One SIO interrupt event and one SIO byte as the dumps and the windows around a byte list them.
#pragma once
#include "debug_pieces.h"
#include "sio.h"

void debug_sio_irq_element(DebugPieces &out, const SioIrqEntry &e);
void debug_sio_byte_element(DebugPieces &out, const SioTraceEntry &e);
