// A step that asks which mode it is in instead of calling the chosen value.
void keep_for_commit(LockedInput& in, const JobOptions& options) {
  if (!options.input_goes_away()) in.fd = Fd();
}
