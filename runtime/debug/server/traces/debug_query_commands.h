// Handlers of the trace-statistics, function-filter, dispatch and frame-history queries.
#pragma once

// One list drives the declarations below: each X(name) becomes void handle_name(int, const char
// *), so X(fn_stats) declares handle_fn_stats. A name added here also needs a definition with
// exactly that signature, or calls to it fail to link.
#define DEBUG_QUERY_HANDLERS(X)                                                                                    \
    X(wtrace_stats) X(wtrace_boot_stats) X(wtrace_all_stats) X(wtrace_trans_stats) X(call_focus_stats) X(rtrace_stats) \
    X(sreg_trace_stats) X(probe_trace) X(rtrace_ranges) X(fn_filter) X(fn_disable) X(fn_stats) X(dispatch_stats)   \
    X(dispatch_check) X(dispatch_tail) X(history) X(first_failure) X(get_snapshots) X(display_ring_stats)          \
    X(capture_freeze) X(chain_trace) X(frame_timeseries) X(frame_range) X(get_frame)

#define DEBUG_QUERY_DECLARE(name) void handle_##name(int id, const char *line);
DEBUG_QUERY_HANDLERS(DEBUG_QUERY_DECLARE)
#undef DEBUG_QUERY_DECLARE
