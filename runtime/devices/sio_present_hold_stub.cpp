// Stand-in for the memory-card protocol's present hold until it exists: presents are never held.
int sio_hold_present_for_card(void) { return 0; }
