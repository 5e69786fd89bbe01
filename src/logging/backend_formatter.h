// logging::backendFormatter: a backend that renders with a fixed formatter of its own.
#pragma once

#include <memory>
#include <span>

#include "base/error.h"
#include "logging/backend.h"
#include "logging/formatter.h"

namespace logging {

// Applies a fixed formatter on a shallow copy, then hands the copy on.
class backendFormatter : public Backend {
 public:
  backendFormatter(std::shared_ptr<Backend> b, std::shared_ptr<const Formatter> f)
      : b(std::move(b)), f(std::move(f)) {}
  base::Error Log(Level level, int calldepth, Record& record) override;
  base::Error LogGroup(int calldepth, std::span<Record> records) override;

 private:
  const std::shared_ptr<Backend> b;
  const std::shared_ptr<const Formatter> f;
};

std::shared_ptr<Backend> AttachFormatter(std::shared_ptr<Backend> backend,
                                         std::shared_ptr<const Formatter> formatter);

}  // namespace logging
