// Storage initialisation.
#include "input/storage_init.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/radiolinks.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"

namespace kalvo {

namespace {

// Every element of each array (nothing for an array without elements).
template <class V, class... A>
void fill(const V& v, A&... arrays) {
  (arrays.fill(v), ...);
}

// The fill values of the complex arrays and of the OGBNAME records; kBlankRecord is a
// default-constructed 200-character record.
constexpr Complex kZeroC{0.0, 0.0};
const FixedText<200> kBlankRecord;

}  // namespace

// fill visits only the elements an array actually has, so arrays of zero size are passed over
// without a check. The numbered steps follow the groups of arrays and can run in any order among
// themselves. The exception is step 11, which must come after the IOGBS allocation because it
// reads IOGBS.size().
void INITSTOR() {
  // 1. Options and counters.
  NMOGBS = 0;
  PRINT_DIMENSIONS = PRINT_PARAMETERS = ECHO_DATA = USE_MANA = USE_SPARSE = false;
  fill(LFALSE, USEKLU);
  SPARSE_LIMIT = std::numeric_limits<std::int32_t>::max();

  // 2. Transformers.
  fill(0.0, TFCURLIN, TFCUR, TFHIST, TFHISTOLD, TSWDG5, TSWDG4, TFCURSAT, TFCURSATOLD, TSWVAL,
       TSWVALOLD, TSSEGB, TSSEGA, TSBH2, TSBH1, TSREAL9, TSREAL8, TSREAL7, TSREAL6, TSREAL5,
       TSREAL4, TSREAL3, TSREAL2, TSREAL1);
  fill(std::int32_t{0}, TSSEGI, TSINT5, TSINT4, TSINT3, TSINT2, TFSAT, TSINT1);

  // 3. Lines.
  NTRAVWAVES = NTRANSFORMS = NTRANSPOLES = NSURGEPOLES = NATTPOLES = NTLINES = NNUMMODES = 0;
  NKNINAMES = 0;
  fill(std::int32_t{0}, LINETAB);
  fill(0.0, LINEMAT);

  // 4. MFDTD lines.
  NTLINES_MF = NMFSIZE = 0;
  fill(0.0, MFW5, MFW4, MFW3, MFW11, MFW10, MFW9, MFW8, MFW7, MFW2, MFW1, MFW6, MFREAL1, ISH, ILH,
       MFWSEG, MFVHIST, MFICUR, MFIHIST1, MFIHIST2, MFIHIST3, Zeta2, Xhi2, MFWMAT5, MFWMAT4,
       MFWMAT3, MFWMAT2, MFWMAT1, Zeta1, Xhi1, ZPINV, Zm, Yp, YPINV, Ym, Yh);
  fill(std::int32_t{0}, MFSUBS, MFSUBR, MFNCOND, MFBASIC5, MFBASIC6, MFNODE1, MFNODE2);
  fill(LFALSE, MFINFLEN);
  fill(kZeroC, MFWPSI, MFPSI, Alpha, Ai);

  // 5. Phase-domain lines.
  NTLINES_PH = NPHSIZE = 0;
  DSLINTCNT.fill(0);
  fill(kZeroC, PHPOLE6, PHPOLE5, PHPOLE4, PHPOLE3, PHXHK1, PHXHK2, PHYCSERC, PHHSERC);
  fill(0.0, PHMAT3, PHMAT2, PHMAT1, PHPROP, PHR5, PHR4, PHR3, PHR2, PHR1, PHBUF1, PHBUF2);
  fill(std::int32_t{0}, PHI4, PHI2, PHI1, PHI3, PHBASIC5, PHBASIC6, PHBASIC4);

  // 6. Per-subsystem counts and solution options.
  fill(std::int32_t{0}, NBUS, NNORTON, NBRANCH, NSWITCH, NTRAFO, SOLUTION, NIDEALALL, NIDEAL);
  fill(LFALSE, IDEALSS);
  // These per-subsystem options are the only array defaults that are not zero; every element gets
  // the same value.
  fill(0.001, CHATTER_LEVEL);
  fill(1.0E8, GSHORT);
  fill(LTRUE, INTERPOLATE, EXTRAPOLATE, REMOVE_CHATTER, DETECT_CHATTER);

  // 7. Network arrays and page maps.
  fill(0.0, VNODE, CBR, CCBR, CCBRD, CNORTON, CNORTONOLD, GNORTON, GNORTONOLD, CSRC, CSRCOLD, CHIST,
       CHISTOLD, GMDIAG);
  fill(LFALSE, ISNORTON, NORTONCHG, BRCHANGED);
  fill(std::int32_t{0}, SUBS, NODEMAP);

  // 8. Storage and control arrays.
  fill(0.0, STOR, STORF, STOF, RTCF, CX, TX, STXFRF, CSCS, CSCR);
  fill(LFALSE, STORL, STOL, RTCL, STXFRL);
  fill(std::int32_t{0}, STORI, STOI, RTCI, CXMAP, STXFRI);
  fill(kZeroC, STORC, STOC, RTCC, STXFRC);

  // 9. Ideal elements.
  MANACOUNT = 0;
  fill(std::int32_t{0}, MNACOUNT, MNASIZE, MNAFIRST, MNALAST);

  // 10. VAR keeps the values of the previous run.
  if (CURRUN <= 1) fill(0.0, VAR);

  // 11-13. Output channels.
  fill(0.0, OGB);
  fill(kBlankRecord, OGBNAME);
  // The loop is bounded by both the dimension count and the real size of IOGBS, so it never writes
  // past the array. For example, with NDAVAIL 50 and size 40 the elements IOGBS(1..40) become
  // 1..40.
  const std::int64_t n =
      std::min<std::int64_t>(NDAVAIL(nd::OGBS), static_cast<std::int64_t>(IOGBS.size()));
  for (std::int64_t i = 1; i <= n; ++i) IOGBS(i) = static_cast<std::int32_t>(i);
}

}  // namespace kalvo
