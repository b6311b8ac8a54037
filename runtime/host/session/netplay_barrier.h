// The netplay barrier of the frame loop: waits until every player's input for the next tick is
// admitted, or the netplay session is being left.
#pragma once

void netplay_barrier_admit(int input_override);
