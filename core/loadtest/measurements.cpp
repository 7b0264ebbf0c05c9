#include "core/loadtest/measurements.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<LoadLatency>& describe_record(reader::tag<LoadLatency>) {
  using L = LoadLatency;
  static constexpr std::array kFields{
      field<&L::min_ms>("min_ms", Presence::Required),   field<&L::mean_ms>("mean_ms", Presence::Required),
      field<&L::stdev_ms>("stdev_ms", Presence::Required), field<&L::p50_ms>("p50_ms", Presence::Required),
      field<&L::p75_ms>("p75_ms", Presence::Required),   field<&L::p90_ms>("p90_ms", Presence::Required),
      field<&L::p95_ms>("p95_ms", Presence::Required),   field<&L::p99_ms>("p99_ms", Presence::Required),
      field<&L::p999_ms>("p999_ms", Presence::Required), field<&L::max_ms>("max_ms", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadLatency> kSpec{"LoadLatency", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadLatency)

const reader::RecordSpec<LoadCount>& describe_record(reader::tag<LoadCount>) {
  static constexpr std::array kFields{
      field<&LoadCount::label>("label", Presence::Required),
      field<&LoadCount::count>("count", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadCount> kSpec{
      "LoadCount", kFields, "A status code (`\"200\"`) or an error kind (`\"Connection refused\"`) with its count."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadCount)

const reader::RecordSpec<LoadTotals>& describe_record(reader::tag<LoadTotals>) {
  using T = LoadTotals;
  static constexpr std::array kFields{
      field<&T::elapsed_ms>("elapsed_ms", Presence::Required),
      field<&T::requests>("requests", Presence::Required),
      field<&T::ok>("ok", Presence::Required, "Responses with an accepted status."),
      field<&T::failed>("failed", Presence::Required, "Responses with another status."),
      field<&T::errors>("errors", Presence::Required, "No response (connect error, timeout, reset)."),
      field<&T::error_rate_pct>("error_rate_pct", Presence::Required, "`(failed + errors) / requests`, percent."),
      field<&T::rps>("rps", Presence::Required, "Average requests / s since the start."),
      field<&T::bytes_in>("bytes_in", Presence::Required),
      field<&T::bytes_out>("bytes_out", Presence::Required),
      field<&T::connections_opened>("connections_opened", Presence::Required),
      field<&T::latency>("latency", Presence::Required),
      field<&T::statuses>("statuses", Presence::Required),
      field<&T::errors_by_kind>("errors_by_kind", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTotals> kSpec{"LoadTotals", kFields,
                                                        "Cumulative numbers so far (the scorecard)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTotals)

const reader::RecordSpec<LoadTestPoint>& describe_record(reader::tag<LoadTestPoint>) {
  using P = LoadTestPoint;
  static constexpr std::array kFields{
      field<&P::t_ms>("t_ms", Presence::Required, "Since the start."),
      field<&P::active_vus>("active_vus", Presence::Required),
      field<&P::target_vus>("target_vus", Presence::Required),
      field<&P::rps>("rps", Presence::Required, "Requests / s in this interval."),
      field<&P::error_rps>("error_rps", Presence::Required, "Failed + errored requests / s in this interval."),
      field<&P::p50_ms>("p50_ms", Presence::Required),
      field<&P::p90_ms>("p90_ms", Presence::Required),
      field<&P::p95_ms>("p95_ms", Presence::Required),
      field<&P::p99_ms>("p99_ms", Presence::Required),
      field<&P::max_ms>("max_ms", Presence::Required),
      field<&P::mean_ms>("mean_ms", Presence::Required),
      field<&P::bytes_in_per_s>("bytes_in_per_s", Presence::Required),
      field<&P::bytes_out_per_s>("bytes_out_per_s", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestPoint> kSpec{"LoadTestPoint", kFields,
                                                           "One 250 ms point of the live charts."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestPoint)

const reader::RecordSpec<LoadDistributionPoint>& describe_record(reader::tag<LoadDistributionPoint>) {
  static constexpr std::array kFields{
      field<&LoadDistributionPoint::percentile>("percentile", Presence::Required),
      field<&LoadDistributionPoint::ms>("ms", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadDistributionPoint> kSpec{"LoadDistributionPoint", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadDistributionPoint)

const reader::RecordSpec<LoadHistogramBucket>& describe_record(reader::tag<LoadHistogramBucket>) {
  static constexpr std::array kFields{
      field<&LoadHistogramBucket::from_ms>("from_ms", Presence::Required),
      field<&LoadHistogramBucket::to_ms>("to_ms", Presence::Required),
      field<&LoadHistogramBucket::count>("count", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadHistogramBucket> kSpec{"LoadHistogramBucket", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadHistogramBucket)

const reader::RecordSpec<LoadTargetStats>& describe_record(reader::tag<LoadTargetStats>) {
  using S = LoadTargetStats;
  static constexpr std::array kFields{
      field<&S::name>("name", Presence::Required),       field<&S::method>("method", Presence::Required),
      field<&S::url>("url", Presence::Required),         field<&S::requests>("requests", Presence::Required),
      field<&S::failed>("failed", Presence::Required),   field<&S::errors>("errors", Presence::Required),
      field<&S::mean_ms>("mean_ms", Presence::Required), field<&S::p50_ms>("p50_ms", Presence::Required),
      field<&S::p95_ms>("p95_ms", Presence::Required),   field<&S::p99_ms>("p99_ms", Presence::Required),
      field<&S::max_ms>("max_ms", Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTargetStats> kSpec{"LoadTargetStats", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTargetStats)

const reader::RecordSpec<LoadSample>& describe_record(reader::tag<LoadSample>) {
  using S = LoadSample;
  static constexpr std::array kFields{
      field<&S::t_ms>("t_ms", Presence::Required),
      field<&S::request>("request", Presence::Required),
      field<&S::status_code>("status_code", Presence::Required, "0 without a response."),
      field<&S::ok>("ok", Presence::Required),
      field<&S::error>("error"),
      field<&S::duration_ms>("duration_ms", Presence::Required),
      field<&S::body>("body", Presence::Required, "Start of the body (\u2264 2 KB)."),
  };
  static constexpr reader::RecordSpec<LoadSample> kSpec{
      "LoadSample", kFields, "A kept response (the first success, and the first failures / errors)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadSample)

}  // namespace corvanite
