// Frame generation's control arithmetic (see frame_gen_control.h).
#include "frame_gen_control.h"

#include <algorithm>
#include <cmath>

int fg_slots(double interval, double rate) {
    if (!(interval > 0) || !(rate > 0)) return 0;
    // 1.5 % tolerance: 2.02 refreshes in an interval count as 2.
    for (int i = 1; i <= 63; ++i)
        if (i / (interval * rate) >= 0.985) return i;
    return 64;
}

double fg_plan_hz(double interval, double rate) {
    if (!(interval > 0) || !(rate > 0)) return rate;
    return fg_slots(interval, rate) / interval;
}

int fg_plan(double interval, double rate, double overhead, double cost, double share, int max) {
    if (!(interval > 0) || !(rate > 0) || max <= 0) return 0;
    int slots = (int)std::floor(rate * interval + 0.5);
    if (slots <= 1) return 0;
    double avail = interval * share - std::max(overhead, 0.0);
    if (avail <= 0) return 0;
    if (cost <= 0) return avail >= interval * share / 3 ? 1 : 0;
    int n = (int)std::floor(avail / cost), cap = std::min(slots - 1, max);
    return n >= cap ? cap : std::max(n, 0);
}

double fg_step_s(double interval, double rate, int count) {
    if (rate > 0) return 1.0 / rate;
    if (!(interval > 0)) return 0;
    return count <= 0 ? interval : interval / (count + 1);
}

uint64_t fg_next_due(uint64_t due, uint64_t now, uint64_t step) {
    // Late by less than half a step keeps the cadence; later or early re-anchors on now.
    if (due != 0 && due <= now && now - due < step / 2) return due + step;
    return now + step;
}

double fg_clock_phase(uint64_t elapsed, uint64_t step, uint64_t flip) {
    if (flip == 0) return 0;
    double x = (double)(elapsed + step) / (double)flip;
    return x < 0.985 ? x : 0;
}

void fg_breaker_init(FgBreaker *b, double initial, double max, double window) {
    *b = FgBreaker{-1e30, 0, -1e30, initial, max, window, 0, nullptr};
}

double fg_breaker_trip(FgBreaker *b, double now, const char *reason) {
    b->trips++;
    b->last_reason = reason;
    if (now < b->open_until) return b->open_until;
    // A trip within the window after the previous hold ended doubles the hold.
    if (b->backoff > 0 && now - b->last_end <= b->window)
        b->backoff = std::min(2 * b->backoff, b->max_backoff);
    else
        b->backoff = b->initial_backoff;
    b->open_until = b->last_end = now + b->backoff;
    return b->backoff;
}

int fg_breaker_open(const FgBreaker *b, double now) { return now >= b->open_until; }

void fg_cost_init(FgCostModel *m, double base, double max) {
    *m = FgCostModel{};
    m->over_since = -1;
    m->backoff = m->base_backoff = base;
    m->max_backoff = max;
}

void fg_cost_cold(FgCostModel *m, int n) { m->cold_left = std::max(m->cold_left, (int32_t)n); }

void fg_cost_add(FgCostModel *m, double sample, double budget) {
    if (!(sample > 0)) return;
    if (m->cold_left > 0) {   // samples right after a surface was made are not typical
        m->cold_skipped++;
        m->cold_left--;
        return;
    }
    m->samples++;
    if (m->probe_pending) {
        m->probe_pending = 0;
        m->ema = sample;
        if (budget <= 0) {
            m->backoff = m->base_backoff;
            m->over_since = -1;
        } else if (sample > budget) {
            m->backoff = std::min(2 * m->backoff, m->max_backoff);
        } else {
            m->backoff = m->base_backoff;
            m->over_since = -1;
        }
        return;
    }
    if (m->ema <= 0) {
        m->ema = sample;
    } else {
        double s = m->cap_outliers ? std::min(sample, 4 * m->ema) : sample;
        m->ema = 0.8 * m->ema + 0.2 * s;
    }
    if (budget <= 0 || budget >= m->ema) m->over_since = -1;
}

double fg_cost_estimate(FgCostModel *m, double now, double budget) {
    if (m->ema <= 0) return 0;
    if (m->probe_pending) {
        if (now - m->probe_at < m->backoff) return m->ema;
        m->probe_pending = 0;
        m->over_since = now;
    }
    if (budget > 0 && m->ema > budget) {
        if (m->over_since < 0) {
            m->over_since = now;
            return m->ema;
        }
        if (now - m->over_since >= m->backoff) {   // a probe: plan as if nothing were known
            m->probes++;
            m->probe_pending = 1;
            m->over_since = m->probe_at = now;
            return 0;
        }
        return m->ema;
    }
    m->over_since = -1;
    return m->ema;
}

int fg_pace_note(FgPace *p, double now, double step, double tol) {
    if (step <= 0) return 0;
    if (!p->started) {
        p->started = 1;
        p->expected = now + step;
        return 0;
    }
    int late = now > p->expected + tol;
    p->expected = step + ((late || now < p->expected - step) ? now : p->expected);
    return late;
}

void fg_ceiling_init(FgCeiling *c, int max, double step_s) { *c = FgCeiling{max, max, -1e30, step_s}; }

void fg_ceiling_trip(FgCeiling *c, int n, double now) {
    if (n <= 0) return;
    int m = std::max(n, 2) - 1;
    c->level = std::min(c->level, m);
    c->last = now;
}

int fg_ceiling_get(FgCeiling *c, double now) {
    while (c->level < c->max && now - c->last >= c->step_s) {
        c->level++;
        c->last = c->last < -1e29 ? now : c->last + c->step_s;
    }
    return c->level;
}
