// PGXP's GTE side: what the GTE's projection, register writes, MVMVA and NCLIP call, and the
// readers of the SXY shadows.
#pragma once
#include <cstdint>

struct PGXPMvmva;

void pgxp_gte_push_sxy(int32_t x, int32_t y, int32_t z, uint32_t word);
void pgxp_gte_mark_unclamped(uint32_t depth_bits);
void pgxp_gte_set_projection(const void *projection);
// 0 none, 1 precise projection of an unsaturated result, 2 of a saturated one.
int pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int32_t shift, int32_t ir1, int32_t ir2, int32_t sz,
                         uint32_t h, int32_t ofx, int32_t ofy, int64_t num, int64_t den, int32_t *out_x, int32_t *out_y);
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t word);
void pgxp_gte_mvmva(const PGXPMvmva *rec);
void pgxp_gte_op_end(uint32_t opcode);
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t *out);
void pgxp_note_nclip(int32_t disagree, int32_t corrected);

void pgxp_store_gte_reg(uint32_t address, uint32_t reg);

int pgxp_get_gte_sxy(uint32_t index, int32_t *x, int32_t *y);
int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t value, int32_t check, int32_t *x, int32_t *y);
int pgxp_get_gte_projection(uint32_t index, uint32_t value, void *out);
