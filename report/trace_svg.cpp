#include "report/trace_svg.h"
#include "report/svg_writer.h"
namespace keplo {
std::string trace_svg(const TraceReport&) { plot::Svg svg(100, 100); return svg.finish(); }
}
