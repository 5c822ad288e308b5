/*
 * Turns a parsed Gerber file into graphics objects for a sink, and prices that work beforehand.
 * CountObjects runs a Counter that only adds up commands, while Walk runs a Walker that executes
 * them. Walker::List is the centre: a step and repeat goes through Repeat and a block flash
 * through FlashBlock, and both re-enter List with a new offset. Walk does not consult kMaxObjects
 * itself, so a caller that wants that bound has to compare CountObjects with it first. The
 * functions after Walk turn image and aperture parameters into affine maps and shapes.
 */
#include "raster/walk.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "raster/apertures.h"

namespace raster::walk {

namespace {

using geom::Point;

// A total that no longer fits is pinned here instead of wrapping round to a small number, so
// comparing it with a limit still gives the right answer.
constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

uint64_t satAdd(uint64_t a, uint64_t b) {
  // The test is turned round so that it cannot overflow itself: kSaturated - b stays in range
  // where a + b might wrap.
  return a > kSaturated - b ? kSaturated : a + b;
}

uint64_t satMul(uint64_t a, uint64_t b) {
  // Zero is settled first because the overflow test divides by b.
  if (a == 0 || b == 0) {
    return 0;
  }
  // The division rounds down, which makes the test exact. For b = 2 the quotient is 2^63 - 1, so a
  // = 2^63 - 1 is still multiplied and a = 2^63 saturates.
  return a > kSaturated / b ? kSaturated : a * b;
}

uint64_t copyCount(const gerber::StepRepeat& sr) {
  // Counts of zero or less become 1 before the cast, which would otherwise turn a negative count
  // into a huge one. A 3 by 0 repeat therefore counts as 3 copies.
  const auto nx = static_cast<uint64_t>(std::max<int64_t>(sr.CountX, 1));
  const auto ny = static_cast<uint64_t>(std::max<int64_t>(sr.CountY, 1));
  return satMul(nx, ny);
}

// State keeps a pointer to this object, so it needs namespace lifetime rather than being a
// temporary.
const gerber::ApertureTransform kIdentity{};

// Adds up a command list without running it, by multiplying each command's cost by the copies in
// force. A 10 by 10 step and repeat holding one plain flash costs 100 for the copies plus 100 for
// the flashes, 200 in all.
class Counter {
 public:
  // Both vectors are sized by the block table, so one bounds check on an index in Block covers the
  // table, the memo and the active flags.
  explicit Counter(const gerber::GerberFile& file)
      : file_(file), memo_(file.State.Blocks.size()), active_(file.State.Blocks.size(), false) {}

  uint64_t List(const std::vector<gerber::GerberCommand>& cmds, int depth) {
    uint64_t total = 0;
    uint64_t multiplier = 1;
    // The D code starts afresh for each list, just as FlashBlock gives each block a State of its
    // own.
    int64_t dcode = 0;
    for (const gerber::GerberCommand& cmd : cmds) {
      switch (cmd.Type) {
        case gerber::CommandType::Select:
          dcode = cmd.D.value_or(dcode);
          total = satAdd(total, multiplier);
          break;
        case gerber::CommandType::StepRepeatBegin:
          multiplier = cmd.Index < file_.State.StepRepeats.size()
                           ? copyCount(file_.State.StepRepeats[cmd.Index])
                           : 1;
          // Every copy costs a step of its own, even an empty one.
          total = satAdd(total, multiplier);
          break;
        case gerber::CommandType::StepRepeatEnd:
          multiplier = 1;
          break;
        case gerber::CommandType::Flash: {
          // A flash costs one for itself plus the whole content of a block aperture. A block of 5
          // draws flashed inside a 3 by 2 repeat adds 6 * (1 + 5) = 36.
          uint64_t cost = 1;
          const auto found = file_.State.Apertures.find(dcode);
          if (found != file_.State.Apertures.end() &&
              found->second.Kind == gerber::ApertureKind::Block) {
            cost = satAdd(cost, Block(found->second.BlockIndex, depth + 1));
          }
          total = satAdd(total, satMul(multiplier, cost));
          break;
        }
        default:
          // Every command is visited once per copy, painting or not.
          total = satAdd(total, multiplier);
          break;
      }
    }
    return total;
  }

 private:
  uint64_t Block(uint32_t index, int depth) {
    // An index outside the table, too deep a nesting or a block already being counted adds
    // nothing, which is what ends the recursion. FlashBlock refuses the same cases; it compares
    // with >= because its depth has not yet been raised by one.
    if (index >= memo_.size() || depth > kMaxBlockDepth || active_[index]) {
      return 0;
    }
    // Each block's list is added up once and then remembered. Without this, 30 blocks that each
    // flash the next one twice would take about a billion visits instead of 30.
    if (!memo_[index]) {
      active_[index] = true;
      memo_[index] = List(file_.State.Blocks[index], depth);
      active_[index] = false;
    }
    return *memo_[index];
  }

  const gerber::GerberFile& file_;
  std::vector<std::optional<uint64_t>> memo_;
  std::vector<bool> active_;
};

// Executes command lists recursively and reports what they paint. Only the active flags are shared
// between the levels; the modal state is handed down as a parameter.
class Walker {
 public:
  Walker(const gerber::GerberFile& file, ObjectSink& sink, double maxSagitta, bool cornersOnly)
      : file_(file),
        sink_(sink),
        maxSagitta_(maxSagitta),
        cornersOnly_(cornersOnly),
        active_(file.State.Blocks.size(), false) {}

  // The state an object list runs in; a list's coordinates are shifted by the
  // offset of the copy or block flash that lays it down.
  struct State {
    // Kept in the list's own coordinates, without the offset. List adds the offset only to the
    // points it passes on, so with offset (10, 0) a current point (1, 2) reaches the sink as (11,
    // 2).
    Point Cur;
    int64_t DCode = 0;
    bool Dark = true;
    // Points into the file's transform table or at kIdentity and is not null, so List dereferences
    // it unchecked.
    const gerber::ApertureTransform* Tf = &kIdentity;
  };

  void List(const std::vector<gerber::GerberCommand>& cmds, size_t begin, size_t end, Point offset,
            State& st, int depth) {
    bool inRegion = false;
    std::vector<geom::Contour> contours;
    geom::Contour contour;
    // Fewer than 3 points enclose no area, so such a contour is dropped. The clear also matters
    // after the move, which leaves the vector in an unspecified state.
    auto closeContour = [&] {
      if (contour.size() >= 3) {
        contours.push_back(std::move(contour));
      }
      contour.clear();
    };
    auto shifted = [&](Point p) { return Point{p.X + offset.X, p.Y + offset.Y}; };

    for (size_t i = begin; i < end && !sink_.Stopped(); ++i) {
      const gerber::GerberCommand& cmd = cmds[i];
      switch (cmd.Type) {
        case gerber::CommandType::Select:
          st.DCode = cmd.D.value_or(st.DCode);
          continue;
        case gerber::CommandType::Polarity:
          st.Dark = cmd.Dark;
          continue;
        case gerber::CommandType::Transform:
          st.Tf = cmd.Index < file_.State.Transforms.size() ? &file_.State.Transforms[cmd.Index]
                                                            : &kIdentity;
          continue;
        case gerber::CommandType::RegionBegin:
          inRegion = true;
          contours.clear();
          contour.clear();
          continue;
        case gerber::CommandType::RegionEnd:
          if (inRegion) {
            closeContour();
            if (!contours.empty()) {
              sink_.Region(contours, st.Dark);
            }
            contours.clear();
          }
          inRegion = false;
          continue;
        case gerber::CommandType::StepRepeatBegin: {
          // The body of the repeat is the range from i + 1 up to stop. Without an end marker, stop
          // equals end and the rest of the list is the body.
          size_t stop = i + 1;
          while (stop < end && cmds[stop].Type != gerber::CommandType::StepRepeatEnd) {
            ++stop;
          }
          gerber::StepRepeat sr;
          if (cmd.Index < file_.State.StepRepeats.size()) {
            sr = file_.State.StepRepeats[cmd.Index];
          }
          Repeat(cmds, i + 1, stop, offset, st, depth, sr);
          i = stop;  // the end marker, or the end of the list
          continue;
        }
        case gerber::CommandType::StepRepeatEnd:
          continue;
        default:
          break;
      }

      // From here on the command carries coordinates. The old point is saved first as the start of
      // a draw or arc, and an axis the command omits keeps its value.
      const Point prev = st.Cur;
      if (cmd.X) {
        st.Cur.X = *cmd.X;
      }
      if (cmd.Y) {
        st.Cur.Y = *cmd.Y;
      }
      if (inRegion) {
        // Inside a region a move ends one contour. The point it reaches becomes the first point of
        // the next, pushed as prev when the following draw or arc arrives.
        if (cmd.Type == gerber::CommandType::Move) {
          closeContour();
          continue;
        }
        if (contour.empty()) {
          contour.push_back(shifted(prev));
        }
        if (cmd.Type == gerber::CommandType::Arc) {
          geom::AppendResolvedArc(contour, ResolveCommandArc(cmd, shifted(prev), shifted(st.Cur)),
                                  maxSagitta_);
        } else {
          contour.push_back(shifted(st.Cur));
        }
        continue;
      }
      if (cmd.Type == gerber::CommandType::Move) {
        continue;
      }
      const auto found = file_.State.Apertures.find(st.DCode);
      const gerber::Aperture* ap = found == file_.State.Apertures.end() ? nullptr : &found->second;
      const bool block = ap != nullptr && ap->Kind == gerber::ApertureKind::Block;
      if (cmd.Type == gerber::CommandType::Flash) {
        if (block) {
          FlashBlock(ap->BlockIndex, shifted(st.Cur), depth);
        } else {
          sink_.Flash(ap, *st.Tf, shifted(st.Cur), st.Dark);
        }
      } else if (block) {
        continue;  // a block aperture is only ever flashed
      } else if (cmd.Type == gerber::CommandType::Draw) {
        sink_.Stroke(ap, *st.Tf, shifted(prev), shifted(st.Cur), st.Dark);
      } else if (cmd.Type == gerber::CommandType::Arc) {
        sink_.ArcStroke(ap, *st.Tf, ResolveCommandArc(cmd, shifted(prev), shifted(st.Cur)),
                        st.Dark);
      }
    }
    // Regions never straddle a list's end; one left open is dropped.
  }

 private:
  // Lays down copies (i, j) of cmds[begin, end), i the outer loop. Every copy
  // starts from the state in force at the step and repeat; what follows it
  // continues from the state the first copy left.
  void Repeat(const std::vector<gerber::GerberCommand>& cmds, size_t begin, size_t end,
              Point offset, State& st, int depth, const gerber::StepRepeat& sr) {
    // Sinks only assign pixels and unite extents, so laying a list of copies
    // down again on the same spot changes nothing: with a step of 0 along an
    // axis, the copies after the first along it repeat what is already done.
    const int64_t nx = sr.StepX == 0 ? 1 : std::max<int64_t>(sr.CountX, 1);
    // With CountX 4, StepX 0, CountY 3 and StepY 2.5, three copies are laid down instead of
    // twelve.
    const int64_t ny = sr.StepY == 0 ? 1 : std::max<int64_t>(sr.CountY, 1);
    const State start = st;
    State after = st;
    auto copy = [&](int64_t ix, int64_t iy) {
      State s = start;
      // Steps add to the offset of the enclosing list: offset 100, step 5 and ix 2 put the copy at
      // 110.
      const Point at{offset.X + static_cast<double>(ix) * sr.StepX,
                     offset.Y + static_cast<double>(iy) * sr.StepY};
      List(cmds, begin, end, at, s, depth);
      // Copy (0, 0) is visited with cornersOnly_ as well, so the state handed back does not depend
      // on the mode.
      if (ix == 0 && iy == 0) {
        after = s;
      }
    };
    // For 5 by 3 copies this visits (0,0), (0,2), (4,0) and (4,2). An axis with a single copy adds
    // no second index, so no corner is laid down twice.
    if (cornersOnly_) {
      std::vector<int64_t> xs{0};
      std::vector<int64_t> ys{0};
      if (nx > 1) {
        xs.push_back(nx - 1);
      }
      if (ny > 1) {
        ys.push_back(ny - 1);
      }
      for (const int64_t ix : xs) {
        for (const int64_t iy : ys) {
          copy(ix, iy);
        }
      }
    } else {
      // List returns at once for a stopped sink, but a huge repeat would still spin through its
      // empty copies without these checks.
      for (int64_t ix = 0; ix < nx && !sink_.Stopped(); ++ix) {
        for (int64_t iy = 0; iy < ny && !sink_.Stopped(); ++iy) {
          copy(ix, iy);
        }
      }
    }
    st = after;
  }

  void FlashBlock(uint32_t index, Point at, int depth) {
    if (index >= file_.State.Blocks.size() || depth >= kMaxBlockDepth || active_[index]) {
      return;
    }
    // Set only while the block runs: a flash of the block from within itself is ignored, while a
    // later flash of it works again. The block gets a local State, so the caller's current point
    // and D code survive it.
    active_[index] = true;
    State s;
    const std::vector<gerber::GerberCommand>& cmds = file_.State.Blocks[index];
    List(cmds, 0, cmds.size(), at, s, depth + 1);
    active_[index] = false;
  }

  const gerber::GerberFile& file_;
  ObjectSink& sink_;
  double maxSagitta_;
  bool cornersOnly_;
  std::vector<bool> active_;
};

}  // namespace

uint64_t CountObjects(const gerber::GerberFile& file) {
  return Counter(file).List(file.Commands, 0);
}

void Walk(const gerber::GerberFile& file, ObjectSink& sink, double maxSagitta,
          bool cornerCopiesOnly) {
  Walker walker(file, sink, maxSagitta, cornerCopiesOnly);
  Walker::State st;
  walker.List(file.Commands, 0, file.Commands.size(), {}, st, 0);
}

bool IsIdentity(const gerber::ApertureTransform& tf) {
  // Compared exactly, so a rotation of 360 is not taken for the identity and goes through the
  // general transform.
  return !tf.MirrorX && !tf.MirrorY && tf.Rotation == 0 && tf.Scale == 1;
}

geom::Affine ImageAffine(const gerber::ImageParameters& ip) {
  const geom::Affine scale{ip.ScaleA, 0, 0, 0, ip.ScaleB, 0};
  // The order of the steps matters: a scale of 2 followed by an offset of 3 takes 1 to 5, while
  // the other way round it would give 8.
  geom::Affine m = geom::Affine::Mirror(ip.MirrorA, ip.MirrorB)
                       .Then(scale)
                       .Then(geom::Affine::Translate(ip.OffsetA, ip.OffsetB))
                       .Then(geom::Affine::Rotate(ip.Rotation));
  if (ip.SwapAxes) {
    // The two rows read x' = y and y' = x. The swap comes last, so the offsets and the rotation
    // above refer to the axes before it.
    m = m.Then(geom::Affine{0, 1, 0, 1, 0, 0});
  }
  return m;
}

geom::Affine ApertureAffine(const gerber::ApertureTransform& tf) {
  return geom::Affine::ApertureTransform(tf.MirrorX, tf.MirrorY, tf.Rotation, tf.Scale);
}

geom::ApertureImage ComposeAperture(const gerber::Aperture& ap, const gerber::ApertureTransform& tf,
                                    double maxSagitta) {
  geom::ApertureImage image;
  if (ap.Kind == gerber::ApertureKind::Standard) {
    // A template that yields no shape leaves the image empty instead of failing.
    if (auto made = geom::StandardAperture(ap.Template, ap.Modifiers)) {
      image = std::move(*made);
    }
  } else if (ap.Kind == gerber::ApertureKind::Macro) {
    // The transform's scale enlarges the chord error with the shape.
    const double scale = std::fabs(tf.Scale);
    // For a limit of 0.01 and a scale of 2 the curves are built within 0.005, which the transform
    // brings back to 0.01. A zero or non-finite scale would make the quotient useless, so the
    // limit is then taken as it is.
    const double sagitta = scale > 0 && std::isfinite(scale) ? maxSagitta / scale : maxSagitta;
    for (const gerber::MacroPrimitive& p : ap.Primitives) {
      geom::AddMacroPrimitive(image, p.Code, p.Modifiers, sagitta);
    }
  }
  return IsIdentity(tf) ? image : image.Transformed(ApertureAffine(tf));
}

geom::ResolvedArc ResolveCommandArc(const gerber::GerberCommand& cmd, geom::Point start,
                                    geom::Point end) {
  // Region contours and arc strokes both come through here, so the same command gives the same arc
  // in either use.
  return geom::ResolveArc(start, end, cmd.I, cmd.J, cmd.Direction, cmd.Quadrant);
}

}  // namespace raster::walk
