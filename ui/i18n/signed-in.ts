// Imported by every page module behind the sign-in (the dashboard frame, the overlay, the
// onboarding), so the Spanish texts they show are in the table before any of them renders, while
// the first screen does not carry them.
import { i18next } from ".";
import { esSignedIn } from "./es-signed-in";

i18next.addResourceBundle("es", "translation", esSignedIn);
