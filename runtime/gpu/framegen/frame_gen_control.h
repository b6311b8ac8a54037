// Frame generation's control arithmetic: how many display refreshes one guest interval spans,
// how many frames fit, when the next one is due and where it lands, and the protection records
// (circuit breaker, generation cost model, rate ceiling, the guest pacing note). Pure functions
// of their arguments and records; times in seconds unless named _ns.
#pragma once
#include <cstdint>

struct FgBreaker {
    double open_until, backoff, last_end, initial_backoff, max_backoff, window;
    uint32_t trips;
    const char *last_reason;
};

struct FgCostModel {
    double ema;
    uint32_t samples, cold_skipped, probes;
    int32_t cold_left;
    uint32_t probe_pending;
    double over_since, probe_at, backoff, base_backoff, max_backoff;
    uint32_t cap_outliers;
};

struct FgCeiling {
    int32_t level, max;
    double last, step_s;
};

struct FgPace {
    double expected;
    uint32_t started;
};

int fg_slots(double interval, double rate);
double fg_plan_hz(double interval, double rate);
int fg_plan(double interval, double rate, double overhead, double cost, double share, int max);
double fg_step_s(double interval, double rate, int count);
uint64_t fg_next_due(uint64_t due, uint64_t now, uint64_t step);
double fg_clock_phase(uint64_t elapsed, uint64_t step, uint64_t flip);

void fg_breaker_init(FgBreaker *b, double initial, double max, double window);
double fg_breaker_trip(FgBreaker *b, double now, const char *reason);
int fg_breaker_open(const FgBreaker *b, double now);

void fg_cost_init(FgCostModel *m, double base, double max);
void fg_cost_cold(FgCostModel *m, int n);
void fg_cost_add(FgCostModel *m, double sample, double budget);
double fg_cost_estimate(FgCostModel *m, double now, double budget);

int fg_pace_note(FgPace *p, double now, double step, double tol);

void fg_ceiling_init(FgCeiling *c, int max, double step_s);
void fg_ceiling_trip(FgCeiling *c, int n, double now);
int fg_ceiling_get(FgCeiling *c, double now);
