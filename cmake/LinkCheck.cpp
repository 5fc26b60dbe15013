// Linked with one library's every object and only the libraries below it, so that the link
// fails on any symbol the library takes from a layer above.
int main() {
  return 0;
}
