#include "core/loadtest/measurements.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<LoadLatency>& describe_record(reader::tag<LoadLatency>) {
  using L = LoadLatency;
  static constexpr std::array kFields{
      CORV_FIELD(L, min_ms, Presence::Required),   CORV_FIELD(L, mean_ms, Presence::Required),
      CORV_FIELD(L, stdev_ms, Presence::Required), CORV_FIELD(L, p50_ms, Presence::Required),
      CORV_FIELD(L, p75_ms, Presence::Required),   CORV_FIELD(L, p90_ms, Presence::Required),
      CORV_FIELD(L, p95_ms, Presence::Required),   CORV_FIELD(L, p99_ms, Presence::Required),
      CORV_FIELD(L, p999_ms, Presence::Required), CORV_FIELD(L, max_ms, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadLatency> kSpec{"LoadLatency", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadLatency)

const reader::RecordSpec<LoadCount>& describe_record(reader::tag<LoadCount>) {
  static constexpr std::array kFields{
      CORV_FIELD(LoadCount, label, Presence::Required),
      CORV_FIELD(LoadCount, count, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadCount> kSpec{
      "LoadCount", kFields, "A status code (`\"200\"`) or an error kind (`\"Connection refused\"`) with its count."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadCount)

const reader::RecordSpec<LoadTotals>& describe_record(reader::tag<LoadTotals>) {
  using T = LoadTotals;
  static constexpr std::array kFields{
      CORV_FIELD(T, elapsed_ms, Presence::Required),
      CORV_FIELD(T, requests, Presence::Required),
      CORV_FIELD(T, ok, Presence::Required, "Responses with an accepted status."),
      CORV_FIELD(T, failed, Presence::Required, "Responses with another status."),
      CORV_FIELD(T, errors, Presence::Required, "No response (connect error, timeout, reset)."),
      CORV_FIELD(T, error_rate_pct, Presence::Required, "`(failed + errors) / requests`, percent."),
      CORV_FIELD(T, rps, Presence::Required, "Average requests / s since the start."),
      CORV_FIELD(T, bytes_in, Presence::Required),
      CORV_FIELD(T, bytes_out, Presence::Required),
      CORV_FIELD(T, connections_opened, Presence::Required),
      CORV_FIELD(T, latency, Presence::Required),
      CORV_FIELD(T, statuses, Presence::Required),
      CORV_FIELD(T, errors_by_kind, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTotals> kSpec{"LoadTotals", kFields,
                                                        "Cumulative numbers so far (the scorecard)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTotals)

const reader::RecordSpec<LoadTestPoint>& describe_record(reader::tag<LoadTestPoint>) {
  using P = LoadTestPoint;
  static constexpr std::array kFields{
      CORV_FIELD(P, t_ms, Presence::Required, "Since the start."),
      CORV_FIELD(P, active_vus, Presence::Required),
      CORV_FIELD(P, target_vus, Presence::Required),
      CORV_FIELD(P, rps, Presence::Required, "Requests / s in this interval."),
      CORV_FIELD(P, error_rps, Presence::Required, "Failed + errored requests / s in this interval."),
      CORV_FIELD(P, p50_ms, Presence::Required),
      CORV_FIELD(P, p90_ms, Presence::Required),
      CORV_FIELD(P, p95_ms, Presence::Required),
      CORV_FIELD(P, p99_ms, Presence::Required),
      CORV_FIELD(P, max_ms, Presence::Required),
      CORV_FIELD(P, mean_ms, Presence::Required),
      CORV_FIELD(P, bytes_in_per_s, Presence::Required),
      CORV_FIELD(P, bytes_out_per_s, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTestPoint> kSpec{"LoadTestPoint", kFields,
                                                           "One 250 ms point of the live charts."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestPoint)

const reader::RecordSpec<LoadDistributionPoint>& describe_record(reader::tag<LoadDistributionPoint>) {
  static constexpr std::array kFields{
      CORV_FIELD(LoadDistributionPoint, percentile, Presence::Required),
      CORV_FIELD(LoadDistributionPoint, ms, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadDistributionPoint> kSpec{"LoadDistributionPoint", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadDistributionPoint)

const reader::RecordSpec<LoadHistogramBucket>& describe_record(reader::tag<LoadHistogramBucket>) {
  static constexpr std::array kFields{
      CORV_FIELD(LoadHistogramBucket, from_ms, Presence::Required),
      CORV_FIELD(LoadHistogramBucket, to_ms, Presence::Required),
      CORV_FIELD(LoadHistogramBucket, count, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadHistogramBucket> kSpec{"LoadHistogramBucket", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadHistogramBucket)

const reader::RecordSpec<LoadTargetStats>& describe_record(reader::tag<LoadTargetStats>) {
  using S = LoadTargetStats;
  static constexpr std::array kFields{
      CORV_FIELD(S, name, Presence::Required),       CORV_FIELD(S, method, Presence::Required),
      CORV_FIELD(S, url, Presence::Required),         CORV_FIELD(S, requests, Presence::Required),
      CORV_FIELD(S, failed, Presence::Required),   CORV_FIELD(S, errors, Presence::Required),
      CORV_FIELD(S, mean_ms, Presence::Required), CORV_FIELD(S, p50_ms, Presence::Required),
      CORV_FIELD(S, p95_ms, Presence::Required),   CORV_FIELD(S, p99_ms, Presence::Required),
      CORV_FIELD(S, max_ms, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadTargetStats> kSpec{"LoadTargetStats", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTargetStats)

const reader::RecordSpec<LoadSample>& describe_record(reader::tag<LoadSample>) {
  using S = LoadSample;
  static constexpr std::array kFields{
      CORV_FIELD(S, t_ms, Presence::Required),
      CORV_FIELD(S, request, Presence::Required),
      CORV_FIELD(S, status_code, Presence::Required, "0 without a response."),
      CORV_FIELD(S, ok, Presence::Required),
      CORV_FIELD(S, error),
      CORV_FIELD(S, duration_ms, Presence::Required),
      CORV_FIELD(S, body, Presence::Required, "Start of the body (\u2264 2 KB)."),
  };
  static constexpr reader::RecordSpec<LoadSample> kSpec{
      "LoadSample", kFields, "A kept response (the first success, and the first failures / errors)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadSample)

}  // namespace corvanite
