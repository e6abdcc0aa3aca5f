// Where the run is chosen: the one place that reads the options.
const Placement& placement_for(const JobOptions& options) {
  return options.destination == Destination::in_place ? in_place : in_folder;
}
