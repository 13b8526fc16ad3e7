#pragma once

// The dependency container in one include.
#include "dependencies/DefaultValues.hpp"
#include "dependencies/Dependency.hpp"
#include "dependencies/DependencyContext.hpp"
#include "dependencies/DependencyKey.hpp"
#include "dependencies/DependencyProperty.hpp"
#include "dependencies/DependencyScope.hpp"
#include "dependencies/DependencyValues.hpp"
#include "dependencies/IssueReporting.hpp"
#include "dependencies/Unimplemented.hpp"
#include "dependencies/WithDependencies.hpp"
