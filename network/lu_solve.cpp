// Row-form copies of KLU's factors and the substitution that uses them.

#include "network/lu_solve.hpp"

#include <new>

namespace kalvo {

namespace {

template <class T>
std::size_t held(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

constexpr std::uint8_t kNear1 = 1;
constexpr std::uint8_t kNear2 = 2;
constexpr std::uint8_t kNear21 = kNear1 | kNear2;

// Entries at the end of a row that near marks.
inline std::int32_t near_count(std::uint8_t near) { return (near & kNear1) + (near >> 1); }

// S less the updates of the entries marked by NEAR, whose values start at
// V, from P1 (the row solved just before) and P2 (the one before that), in
// the row's order.
inline double subtract_near(double s, std::uint8_t near, const double* v, double p1, double p2) {
  switch (near) {
    case kNear1: return s - v[0] * p1;
    case kNear2: return s - v[0] * p2;
    case kNear21: s -= v[0] * p2; return s - v[1] * p1;
    default: return s;
  }
}

}  // namespace

bool LuRows::extract(klu_symbolic* sym, klu_numeric* num, klu_common* common) {
  return klu_extract(num, sym, lp_.data(), li_.data(), values_.data(), up_.data(), ui_.data(),
                     values_.data() + lnz_, fp_.data(), fi_.data(), values_.data() + lnz_ + unz_, nullptr,
                     nullptr, nullptr, nullptr, common) != 0;
}

void LuRows::copy_values() {
  for (Rows* r : {&lower_, &upper_}) {
    const std::size_t count = r->src.size();
    const std::int32_t* src = r->src.data();
    double* val = r->val.data();
    const double* from = values_.data();
    for (std::size_t q = 0; q < count; ++q) val[q] = from[src[q]];
  }
}

bool LuRows::build(klu_symbolic* sym, klu_numeric* num, klu_common* common) {
  invalidate();
  built_ = nullptr;
  if (!sym || !num || !common || num->n != sym->n || num->nblocks != sym->nblocks || sym->n < 1) return false;
  const std::int32_t n = sym->n;
  const std::int32_t nblocks = sym->nblocks;
  const std::int32_t* bounds = sym->R;
  lnz_ = static_cast<std::size_t>(num->lnz);
  unz_ = static_cast<std::size_t>(num->unz);
  fnz_ = static_cast<std::size_t>(num->Offp[n]);
  const std::size_t un = static_cast<std::size_t>(n);
  // Positions into values_ are held as 32-bit numbers.
  if (lnz_ + unz_ + fnz_ > static_cast<std::size_t>(INT32_MAX)) return false;
  try {
    lp_.assign(un + 1, 0);
    up_.assign(un + 1, 0);
    fp_.assign(un + 1, 0);
    li_.assign(lnz_, 0);
    ui_.assign(unz_, 0);
    fi_.assign(fnz_, 0);
    values_.assign(lnz_ + unz_ + fnz_, 0.0);
    x_.assign(un, 0.0);
    lower_.ptr.assign(un + 1, 0);
    upper_.ptr.assign(un + 1, 0);
  } catch (const std::bad_alloc&) {
    release();
    return false;
  }
  if (!extract(sym, num, common)) return false;

  // Entries per row; the substitution below relies on the block structure
  // (L strictly below and U strictly above the diagonal inside a block, the
  // off-diagonal entries of a column in rows of earlier blocks), which is
  // checked here.
  for (std::int32_t block = 0; block < nblocks; ++block) {
    const std::int32_t k1 = bounds[block];
    const std::int32_t k2 = bounds[block + 1];
    if (k1 < 0 || k2 <= k1 || k2 > n) return false;
    for (std::int32_t k = k1; k < k2; ++k) {
      for (std::int32_t p = fp_[k]; p < fp_[k + 1]; ++p) {
        const std::int32_t i = fi_[p];
        if (i < 0 || i >= k1) return false;
        ++lower_.ptr[i + 1];
      }
      for (std::int32_t p = lp_[k]; p < lp_[k + 1]; ++p) {
        const std::int32_t i = li_[p];
        if (i == k) continue;
        if (i < k || i >= k2) return false;
        ++lower_.ptr[i + 1];
      }
      for (std::int32_t p = up_[k]; p < up_[k + 1]; ++p) {
        const std::int32_t i = ui_[p];
        if (i == k) continue;
        if (i < k1 || i > k) return false;
        ++upper_.ptr[i + 1];
      }
    }
  }
  if (bounds[0] != 0 || bounds[nblocks] != n) return false;
  for (std::size_t i = 0; i < un; ++i) {
    lower_.ptr[i + 1] += lower_.ptr[i];
    upper_.ptr[i + 1] += upper_.ptr[i];
  }
  std::vector<std::int32_t> next;
  try {
    for (Rows* r : {&lower_, &upper_}) {
      const std::size_t count = static_cast<std::size_t>(r->ptr[un]);
      r->col.assign(count, 0);
      r->val.assign(count, 0.0);
      r->src.assign(count, 0);
      r->near.assign(un, 0);
    }
    next.assign(lower_.ptr.begin(), lower_.ptr.end() - 1);
  } catch (const std::bad_alloc&) {
    release();
    return false;
  }
  const auto place = [&next](Rows& r, std::int32_t i, std::int32_t k, std::size_t src) {
    const std::int32_t q = next[static_cast<std::size_t>(i)]++;
    r.col[static_cast<std::size_t>(q)] = k;
    r.src[static_cast<std::size_t>(q)] = static_cast<std::int32_t>(src);
  };
  // Each row of the forward pass: the off-diagonal columns of later blocks,
  // the last block first and its columns ascending, then L by ascending
  // column.
  for (std::int32_t block = nblocks - 1; block > 0; --block)
    for (std::int32_t k = bounds[block]; k < bounds[block + 1]; ++k)
      for (std::int32_t p = fp_[k]; p < fp_[k + 1]; ++p) place(lower_, fi_[p], k, lnz_ + unz_ + p);
  for (std::int32_t k = 0; k < n; ++k)
    for (std::int32_t p = lp_[k]; p < lp_[k + 1]; ++p)
      if (li_[p] != k) place(lower_, li_[p], k, p);
  // Each row of the backward pass: U by descending column.
  next.assign(upper_.ptr.begin(), upper_.ptr.end() - 1);
  for (std::int32_t k = n - 1; k >= 0; --k)
    for (std::int32_t p = up_[k]; p < up_[k + 1]; ++p)
      if (ui_[p] != k) place(upper_, ui_[p], k, lnz_ + p);
  // The rows solved just before a row are those before it in the same block
  // (the row above in the forward pass, below in the backward pass); an L or
  // U entry never reaches outside its block.
  for (std::int32_t block = 0; block < nblocks; ++block) {
    mark_near(lower_, bounds[block], bounds[block + 1], 1);
    mark_near(upper_, bounds[block + 1] - 1, bounds[block] - 1, -1);
  }

  n_ = n;
  nblocks_ = nblocks;
  bounds_ = bounds;
  col_perm_ = sym->Q;
  built_ = num;
  return refresh(sym, num, common);
}

bool LuRows::refresh(klu_symbolic* sym, klu_numeric* num, klu_common* common) {
  invalidate();
  if (!sym || !num || !common || num != built_ || sym->n != n_ || num->n != n_ || sym->R != bounds_ ||
      sym->Q != col_perm_ || static_cast<std::size_t>(num->lnz) != lnz_ ||
      static_cast<std::size_t>(num->unz) != unz_ || static_cast<std::size_t>(num->Offp[n_]) != fnz_)
    return false;
  if (!extract(sym, num, common)) return false;
  copy_values();
  row_perm_ = num->Pnum;
  scale_ = num->Rs;
  pivots_ = static_cast<const double*>(num->Udiag);
  numeric_ = num;
  return true;
}

void LuRows::release() {
  numeric_ = nullptr;
  built_ = nullptr;
  n_ = 0;
  nblocks_ = 0;
  lnz_ = unz_ = fnz_ = 0;
  for (auto* v : {&lp_, &li_, &up_, &ui_, &fp_, &fi_, &lower_.ptr, &lower_.col, &lower_.src, &upper_.ptr,
                  &upper_.col, &upper_.src})
    std::vector<std::int32_t>().swap(*v);
  for (auto* v : {&values_, &lower_.val, &upper_.val, &x_}) std::vector<double>().swap(*v);
  std::vector<std::uint8_t>().swap(lower_.near);
  std::vector<std::uint8_t>().swap(upper_.near);
}

// Marks the rows FIRST, FIRST + STEP, .. up to LAST (excluded) whose last
// entries come from the row solved just before (column i - STEP) and the
// one before that (i - 2 STEP); STEP is 1 for the forward pass, -1 for the
// backward one.
void LuRows::mark_near(Rows& r, std::int32_t first, std::int32_t last, std::int32_t step) {
  for (std::int32_t i = first; i != last; i += step) {
    const std::int32_t begin = r.ptr[static_cast<std::size_t>(i)];
    std::int32_t end = r.ptr[static_cast<std::size_t>(i) + 1];
    std::uint8_t near = 0;
    if (end > begin && r.col[static_cast<std::size_t>(end) - 1] == i - step) {
      near |= kNear1;
      --end;
    }
    if (end > begin && r.col[static_cast<std::size_t>(end) - 1] == i - 2 * step) near |= kNear2;
    r.near[static_cast<std::size_t>(i)] = near;
  }
}

std::size_t LuRows::bytes() const {
  std::size_t total = held(lp_) + held(li_) + held(up_) + held(ui_) + held(fp_) + held(fi_) + held(values_) +
                      held(x_);
  for (const Rows* r : {&lower_, &upper_})
    total += held(r->ptr) + held(r->col) + held(r->val) + held(r->src) + held(r->near);
  return total;
}

template <bool Scaled>
void LuRows::substitute(const double* in, double* out) {
  double* x = x_.data();
  const std::int32_t* lptr = lower_.ptr.data();
  const std::int32_t* lcol = lower_.col.data();
  const double* lval = lower_.val.data();
  const std::int32_t* uptr = upper_.ptr.data();
  const std::int32_t* ucol = upper_.col.data();
  const double* uval = upper_.val.data();
  const std::uint8_t* lnear = lower_.near.data();
  const std::uint8_t* unear = upper_.near.data();
  const std::int32_t* perm = row_perm_;
  const std::int32_t* qcol = col_perm_;
  for (std::int32_t block = nblocks_ - 1; block >= 0; --block) {
    const std::int32_t k1 = bounds_[block];
    const std::int32_t k2 = bounds_[block + 1];
    // The last two solved entries of the pass, also in x.
    double p1 = 0.0;
    double p2 = 0.0;
    for (std::int32_t i = k1; i < k2; ++i) {
      double s = in[perm[i]];
      if constexpr (Scaled) s = s / scale_[i];
      const std::uint8_t near = lnear[i];
      const std::int32_t end = lptr[i + 1] - near_count(near);
      for (std::int32_t q = lptr[i]; q < end; ++q) s -= lval[q] * x[lcol[q]];
      s = subtract_near(s, near, lval + end, p1, p2);
      x[i] = s;
      p2 = p1;
      p1 = s;
    }
    p1 = 0.0;
    p2 = 0.0;
    // Block 0 comes last: the right-hand side has been read whole, and the
    // solution's entries are written as they are solved.
    const bool last = block == 0;
    for (std::int32_t i = k2 - 1; i >= k1; --i) {
      double s = x[i];
      const std::uint8_t near = unear[i];
      const std::int32_t end = uptr[i + 1] - near_count(near);
      for (std::int32_t q = uptr[i]; q < end; ++q) s -= uval[q] * x[ucol[q]];
      s = subtract_near(s, near, uval + end, p1, p2) / pivots_[i];
      x[i] = s;
      if (last) out[qcol[i]] = s;
      p2 = p1;
      p1 = s;
    }
  }
  // The solution of the other blocks, in column order.
  for (std::int32_t k = nblocks_ > 1 ? bounds_[1] : n_; k < n_; ++k) out[qcol[k]] = x[k];
}

void LuRows::solve(const double* in, double* out) {
  if (scale_)
    substitute<true>(in, out);
  else
    substitute<false>(in, out);
}

}  // namespace kalvo
