/* Opens, enables, delivers and tests events through the B0 table and prints what came back:
   the host's call emulation answers these on the boot ROM's event-control-block table. */
#include "kit.h"

u32 b0_open_event(u32 cls, u32 spec, u32 mode, u32 handler);
u32 b0_enable_event(u32 event);
u32 b0_deliver_event(u32 cls, u32 spec);
u32 b0_test_event(u32 event);

static volatile u32 s_handled;

static void on_event(void) { s_handled++; }

static void put_field(const char *name, u32 value) {
    kit_puts(name);
    kit_put_hex(value);
}

int main(void) {
    u32 ready = b0_open_event(0xF0000009, 0x20, 0x2000, 0);
    b0_enable_event(ready);
    b0_deliver_event(0xF0000009, 0x20);
    u32 first = b0_test_event(ready);
    u32 second = b0_test_event(ready);
    u32 call = b0_open_event(0xF000000A, 0x1, 0x1000, (u32)on_event);
    b0_enable_event(call);
    b0_deliver_event(0xF000000A, 0x1);
    put_field("events: open=", ready);
    put_field(" test=", first);
    put_field(",", second);
    put_field(" open2=", call);
    put_field(" handled=", s_handled);
    kit_putchar('\n');
    return 0;
}
